// Driver-settings sessions. Every call succeeds and nothing is kept, so no setting is ever found.

#include "vendor/nvapi/nvapi.h"

namespace nvapi {

using NvDRSHandle = uint64_t;
// All bits are set, so a program that tests a handle against zero takes it as valid. The functions
// here leave their incoming handles unnamed, so one value serves for sessions and profiles alike.
constexpr NvDRSHandle kAnyHandle = ~NvDRSHandle{0};

NVAPI_FUNCTION(NvAPI_DRS_CreateSession, NvDRSHandle* session) {
    return Answer(session, kAnyHandle);
}

NVAPI_FUNCTION(NvAPI_DRS_GetBaseProfile, NvDRSHandle, NvDRSHandle* profile) {
    return Answer(profile, kAnyHandle);
}

NVAPI_FUNCTION(NvAPI_DRS_FindProfileByName, NvDRSHandle, LPCWSTR, NvDRSHandle* profile) {
    return Answer(profile, kAnyHandle);
}
// Both lookups share one body: the third argument receives the profile handle, and a null there
// gives NVAPI_INVALID_ARGUMENT.
NVAPI_REGISTER(NvAPI_DRS_FindApplicationByName, NvAPI_DRS_FindProfileByName);

// A null profile pointer is accepted here, unlike in the lookups above.
NVAPI_FUNCTION(NvAPI_DRS_CreateProfile, NvDRSHandle, const void*, NvDRSHandle* profile) {
    AnswerIfAsked(profile, kAnyHandle);
    return NVAPI_OK;
}

NVAPI_FUNCTION(NvAPI_DRS_GetSettingIdFromName, LPCWSTR, uint32_t* settingID) {
    return Answer(settingID, 1);
}

NVAPI_CONSTANT(NvAPI_DRS_GetSetting, NVAPI_SETTING_NOT_FOUND);
NVAPI_CONSTANT(NvAPI_DRS_SetSetting, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_DRS_LoadSettings, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_DRS_SaveSettings, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_DRS_DestroySession, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_DRS_CreateApplication, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_DRS_GetApplicationInfo, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_DRS_DeleteProfile, NVAPI_OK);

} // namespace nvapi
