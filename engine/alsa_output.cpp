/*
 * Plays the engine through a ring of buffers that are filled and queued in index order. Open
 * prepares a header for each buffer, and Service then handles at most one block per call, moving
 * FCurrent on only after a write. A buffer is refilled only once its in-queue flag has cleared, so
 * samples still waiting at the device are not overwritten. Stop resets the device but keeps the
 * handle, which Close releases.
 */
#include "engine/alsa_output.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/log.h"

TAlsaOutput::TAlsaOutput(uint32_t Device, uint16_t Buffers) noexcept
    : FDevice(Device), FLast(static_cast<uint16_t>(std::clamp<int>(Buffers, 1, OutputBufferCount) - 1)) {}

bool TAlsaOutput::Open(TOutputFormat& Format) {
  Format.SampleRate = 44100;
  // Integer division: at 661 frames per block, 11025 / 661 gives 16 blocks, about a quarter
  // second.
  Format.MeterInterval = std::max<int32_t>(1, static_cast<int32_t>(Format.SampleRate / 4) / Format.BlockSize);
  FBlockSize = Format.BlockSize;
  const uint32_t Result = PcmOutOpen(&FHandle, FDevice, Format.SampleRate);
  if (Result != PcmOutOk) {
    LogInfo("PcmOutOpen error: %u", Result);
    FFailure = PcmOutLastError();
    FHandle = nullptr;
    return false;
  }
  for (size_t i = 0; i < wh.size(); ++i) {
    wh[i].Data = &FBuffers[i][0].Le;
    // In bytes: each frame holds two 16-bit samples.
    wh[i].BufferLength = FBlockSize * 4;
    wh[i].Flags.store(0);
    PcmOutPrepareBuffer(FHandle, &wh[i]);
  }
  FCurrent = 0;
  return true;
}

std::string TAlsaOutput::Description() const {
  const std::string Device = PcmOutDeviceName(FDevice);
  return "ALSA device " + (Device.empty() ? std::string("#") + std::to_string(FDevice) : "\"" + Device + "\"") +
         " (AudioOutputPort " + std::to_string(FDevice) + ")";
}

void TAlsaOutput::Service(TRender& Engine) noexcept {
  // The next buffer is still at the device: wait a little, then let the engine thread
  // look at its stop flag again.
  if ((wh[FCurrent].Flags.load(std::memory_order_acquire) & PcmBufferInQueue) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return;
  }
  // On false nothing is queued and FCurrent stays, so the next call retries the same buffer.
  if (!Engine.PlayNotes_Complete(FBlockSize, FBuffers[FCurrent].data())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return;
  }
  PcmOutWrite(FHandle, &wh[FCurrent]);
  FBlocks.fetch_add(1, std::memory_order_relaxed);
  FCurrent = FCurrent >= FLast ? 0 : static_cast<uint16_t>(FCurrent + 1);
}

void TAlsaOutput::Stop() noexcept {
  if (FHandle != nullptr) PcmOutReset(FHandle);
}

void TAlsaOutput::Close() noexcept {
  if (FHandle == nullptr) return;
  PcmOutReset(FHandle);
  // Covers the whole array, as Open does, even when FLast limits the ring to fewer buffers.
  for (auto& Header : wh) PcmOutUnprepareBuffer(FHandle, &Header);
  PcmOutClose(FHandle);
  FHandle = nullptr;
}
