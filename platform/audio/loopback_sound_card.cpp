/*
 * A clock thread carries bytes from the attached playing ring to the attached capture buffer at
 * the sample rate, so that a program can hear its own output. The openers make devices, whose
 * rings reach the card through CardEnd, which attaches them to one of two slots. One mutex guards
 * both slots and is held while bytes move, so once a detach returns the clock thread no longer
 * touches that buffer.
 */
#include "platform/audio/loopback_sound_card.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "common/audio_format.h"
#include "platform/audio/ring_streams.h"

namespace morvane::platform {
namespace {

constexpr auto kTick = std::chrono::milliseconds(10);

// The card's end of a ring: the clock thread plays or records into it.
class CardEnd {
 public:
  CardEnd(LoopingBuffer& ring, LoopbackSoundCard& card, bool playing)
      : ring_(ring), card_(card), playing_(playing) {}
  bool Attach() { return playing_ ? card_.AttachPlaying(&ring_) : card_.AttachCapturing(&ring_); }
  void Detach() {
    if (playing_)
      card_.DetachPlaying(&ring_);
    else
      card_.DetachCapturing(&ring_);
  }
  bool Gone() const { return card_.unplugged(); }
  uint32_t Ahead() const { return 0; }  // what the ring gives is heard at once

 private:
  LoopingBuffer& ring_;
  LoopbackSoundCard& card_;
  bool playing_;
};

class LoopbackOutput : public SoundOutput {
 public:
  explicit LoopbackOutput(LoopbackSoundCard& card) : card_(card) {}
  std::unique_ptr<PlaybackRing> CreateRing(uint32_t bytes) override {
    // An empty ring is refused: LoopingBuffer takes its position modulo its size.
    if (bytes == 0) return nullptr;
    return std::make_unique<RingPlayback<CardEnd>>(bytes, card_, true);
  }

 private:
  LoopbackSoundCard& card_;
};

class LoopbackInput : public SoundInput {
 public:
  explicit LoopbackInput(LoopbackSoundCard& card) : card_(card) {}
  std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(uint32_t bytes) override {
    if (bytes == 0) return nullptr;
    return std::make_unique<RingCapture<CardEnd>>(bytes, card_, false);
  }

 private:
  LoopbackSoundCard& card_;
};

}  // namespace

// The thread starts here and uses the other members at once, so clock_ must stay the last one
// declared.
LoopbackSoundCard::LoopbackSoundCard() : clock_([this] { Run(); }) {}

LoopbackSoundCard::~LoopbackSoundCard() {
  {
    // The lock ends with this block: held across the join, it would keep Run from waking to see
    // quit_.
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  clock_.join();
}

SoundOutputOpener LoopbackSoundCard::OutputOpener() {
  // The opener keeps a bare pointer to the card, so it must not be called after the card is gone.
  return [this]() -> std::unique_ptr<SoundOutput> { return std::make_unique<LoopbackOutput>(*this); };
}

SoundInputOpener LoopbackSoundCard::InputOpener() {
  return [this]() -> std::unique_ptr<SoundInput> { return std::make_unique<LoopbackInput>(*this); };
}

void LoopbackSoundCard::Unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  unplugged_.store(true, std::memory_order_release);
  playing_ = nullptr;
  capturing_ = nullptr;
}

bool LoopbackSoundCard::AttachPlaying(LoopingBuffer* ring) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Attaching the ring that already plays succeeds and changes nothing.
  if (unplugged_ || (playing_ && playing_ != ring)) return false;
  playing_ = ring;
  return true;
}

void LoopbackSoundCard::DetachPlaying(LoopingBuffer* ring) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A ring that is not the attached one leaves the slot to its holder.
  if (playing_ == ring) playing_ = nullptr;
}

bool LoopbackSoundCard::AttachCapturing(LoopingBuffer* buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unplugged_ || (capturing_ && capturing_ != buffer)) return false;
  capturing_ = buffer;
  return true;
}

void LoopbackSoundCard::DetachCapturing(LoopingBuffer* buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (capturing_ == buffer) capturing_ = nullptr;
}

// Moves the bytes due by the clock since the card was made, each tick.
void LoopbackSoundCard::Run() {
  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  std::vector<uint8_t> chunk;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    wake_.wait_for(lock, kTick, [this] { return quit_; });
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
    // Counted from the start and not per tick, so late wakes are caught up and fractions are not
    // lost: at 11025 a second, 10 ms gives 110 bytes and 40 ms gives 441, not 440.
    const uint64_t due = static_cast<uint64_t>(elapsed) * kSampleRate / 1000000;
    const uint64_t moved = moved_.load(std::memory_order_relaxed);
    // Also keeps the unsigned subtraction below from wrapping.
    if (due <= moved) continue;
    chunk.resize(due - moved);
    if (playing_)
      playing_->Take(chunk.data(), chunk.size());
    else
      std::memset(chunk.data(), kSilenceByte, chunk.size());
    if (capturing_) capturing_->Put(chunk.data(), chunk.size());
    moved_.store(due, std::memory_order_relaxed);
  }
}

}  // namespace morvane::platform
