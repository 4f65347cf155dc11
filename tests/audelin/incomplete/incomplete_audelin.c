/* A library that looks like Audelin but lacks one entry point, for the binding tests:
 * built once without wasapi_idle (the program must refuse it) and once without
 * wasapi_GetEndpointName (the program may use it, listing no endpoint names). */
#include "audelin/audelin.h"

#define FIXTURE_EXPORT __attribute__((visibility("default")))

FIXTURE_EXPORT TAudelinHandle* wasapi_open(uint32_t Index, int32_t Channels, int32_t Bits,
                                           int32_t Rate, int32_t RateDivisor,
                                           int32_t Exclusive) {
  (void)Index; (void)Channels; (void)Bits; (void)Rate; (void)RateDivisor; (void)Exclusive;
  return 0;
}
FIXTURE_EXPORT void wasapi_close(TAudelinHandle* Handle) { (void)Handle; }
#ifndef AUDELIN_WITHOUT_idle
FIXTURE_EXPORT int32_t wasapi_idle(TAudelinHandle* Handle, TAudelinRenderCallback Callback) {
  (void)Handle; (void)Callback;
  return 0;
}
#endif
FIXTURE_EXPORT int32_t wasapi_start(TAudelinHandle* Handle) { (void)Handle; return AUDELIN_FAILED; }
FIXTURE_EXPORT int32_t wasapi_stop(TAudelinHandle* Handle) { (void)Handle; return AUDELIN_FAILED; }
FIXTURE_EXPORT int32_t wasapi_reset(TAudelinHandle* Handle) { (void)Handle; return AUDELIN_FAILED; }
#ifndef AUDELIN_WITHOUT_name
FIXTURE_EXPORT int32_t wasapi_GetEndpointName(uint32_t Index, char* Name) {
  (void)Index;
  if (Name) Name[0] = '\0';
  return 0;
}
#endif
