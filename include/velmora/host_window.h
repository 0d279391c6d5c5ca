#pragma once

// The object through which a host shows one swap chain's frames. TAVIInstanceInterface::CreateWindowInterface makes it.
// As with the host's services, the position of every virtual function is fixed. Usable from any thread.

#include <dxgi1_2.h>

class LYZirelDrawable;
class PKView;

struct TAVIWindowInfo {
    uint64_t kept[2];
    uint64_t clientWidth;
    uint32_t clientHeight;
};
static_assert(sizeof(TAVIWindowInfo) == 32);

class TAVIWindowInterface {
public:
    virtual uint32_t Version() = 0;
    virtual void Reserved1() {}

    // Ends the object.
    virtual void Release() = 0;

    // False when the window cannot be shown.
    virtual bool Init(HWND, const DXGI_SWAP_CHAIN_DESC1*, TAVIWindowInfo*) = 0;

    // Null, or a view that stays valid, with its layer, while this object lives.
    virtual PKView* View(HWND) = 0;

    // Null, or a drawable on which the caller owns a reference. May block until one is free.
    virtual LYZirelDrawable* NextDrawable(HWND) = 0;

    virtual void ResizeWindow(HWND, uint32_t width, uint32_t height) = 0;
    virtual void BuffersResized(HWND, uint32_t width, uint32_t height, DXGI_FORMAT) = 0;
    virtual void SetFullscreen(HWND, bool wasFullscreen, bool fullscreen, int32_t left, int32_t top, uint32_t width,
                               uint32_t height) = 0;
    virtual void AfterPresent(HWND) = 0; // version 2

    // Version 4. The window that stands for a composition surface, or null.
    virtual HWND CompositionWindow(const DXGI_SWAP_CHAIN_DESC1*) = 0;

protected:
    ~TAVIWindowInterface() = default;
};
