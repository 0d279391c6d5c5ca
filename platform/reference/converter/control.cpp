/*
 * Keeps the conversion count and the hooks in one process-wide object, which the setters fill and
 * conversions call.
 */
#include "reference/converter/hooks.h"

using converter::Hooks;

Hooks& Hooks::Instance() {
    // Never deleted, so code that still runs while static objects are destroyed at exit can use
    // the hooks.
    static Hooks* hooks = new Hooks;
    return *hooks;
}

void Hooks::ConversionBegins(std::string_view shaderID) {
    ++conversionCount;
    if (conversionObserver)
        conversionObserver(shaderID);
}

uint64_t reference::ConversionCount() {
    return Hooks::Instance().conversionCount;
}

void reference::SetConversionObserver(ConversionObserver observer) {
    Hooks::Instance().conversionObserver = std::move(observer);
}

void reference::SetReflectionEditor(ReflectionEditor editor) {
    Hooks::Instance().reflectionEditor = std::move(editor);
}

void reference::SetHLSLObserver(HLSLObserver observer) {
    Hooks::Instance().hlslObserver = std::move(observer);
}
