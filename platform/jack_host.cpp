/*
 * Chooses a driver from a fixed table and forwards start and stop requests to it. An index counts
 * only the drivers available at that moment, so the same number can mean another driver later.
 * SetDriverIndex drops the old driver before trying the new one, and a failure leaves the host
 * without any.
 */
#include "platform/jack_host.h"

#include "platform/log.h"

namespace {

struct TDriverEntry {
  const char* Name;
  bool (*Available)();
  std::unique_ptr<TJackHostDriver> (*Make)();
};

// The registry, in preference order.
const TDriverEntry Drivers[] = {
    {"JACK", &JackServerRunning, &MakeJackServerDriver},
    {"Dummy", &DummyJackDriverListed, &MakeDummyJackDriver},
};

std::vector<const TDriverEntry*> Listed() {
  std::vector<const TDriverEntry*> List;
  for (const TDriverEntry& D : Drivers)
    if (D.Available()) List.push_back(&D);
  return List;
}

}  // namespace

TJackHost::~TJackHost() { SetDriverIndex(-1); }

std::vector<std::string> TJackHost::DriverList() {
  std::vector<std::string> Names;
  for (const TDriverEntry* D : Listed()) Names.emplace_back(D->Name);
  return Names;
}

bool TJackHost::SetDriverIndex(int Index) {
  // Callbacks must stop before the driver is closed and destroyed.
  SetActive(false);
  if (FDriver) FDriver->Close();
  FDriver.reset();
  FDriverIndex = -1;
  FDriverName.clear();
  if (Index < 0) return true;
  // The list is built afresh: with no JACK server running, index 0 means "Dummy" if that is
  // listed.
  const auto List = Listed();
  if (static_cast<size_t>(Index) >= List.size()) return false;
  auto Driver = List[static_cast<size_t>(Index)]->Make();
  if (!Driver || !Driver->Open()) {
    LogInfo("JACK host: driver %s not opened", List[static_cast<size_t>(Index)]->Name);
    return false;
  }
  FDriver = std::move(Driver);
  FDriverIndex = Index;
  FDriverName = List[static_cast<size_t>(Index)]->Name;
  return true;
}

bool TJackHost::SetActive(bool Active) noexcept {
  if (!FDriver) {
    FActive = false;
    return !Active;
  }
  if (Active == FActive) return true;
  // The handlers are passed on here, so they must be set before starting; FActive changes only if
  // the driver agrees.
  if (!FDriver->SetActive(Active, OnBufferSwitch32, OnThreadInit, OnBufferSwitchContext)) return false;
  FActive = Active;
  return true;
}
