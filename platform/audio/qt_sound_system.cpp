#include "platform/audio/qt_sound_system.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <vector>
#include <atomic>

#include "common/audio_format.h"
#include "platform/audio/looping_buffer.h"

namespace morvane::platform {

struct QtSoundSystem::Thread {
  QThread thread;
  QObject* context = nullptr;  // lives on `thread`; calls are queued to it
};

namespace {

QAudioFormat ProgramFormat() {
  QAudioFormat format;
  format.setSampleRate(kSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::UInt8);
  return format;
}

// Qt's PulseAudio sink ticks every 20 ms whatever it is given; pulled, it
// takes 20 ms of audio per tick and writes each run to the sound server.
// Pushed from the ring by a timer of ours, 100 ms at a time into a 300 ms
// buffer, the server sees a fifth as many writes and the ring's play
// position moves in runs still far below the streamer's low water, with
// 200 ms in hand for a late timer.
constexpr int kFeedMs = 100;
constexpr qsizetype kSinkBufferBytes = kSampleRate * 3 / 10;

constexpr qsizetype kCaptureBlockBytes = kSampleRate / 5;

// The capture buffer as the source pushes into it.
class CaptureWriter : public QIODevice {
 public:
  explicit CaptureWriter(LoopingBuffer& buffer) : buffer_(buffer) {}
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    buffer_.Put(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size));
    return size;
  }

 private:
  LoopingBuffer& buffer_;
};

// Whether a sink or source has stopped without being asked to: the sound
// server gone, the device unplugged. Told on the audio thread, asked from
// any thread.
class StopWatch {
 public:
  template <typename Device>
  void Watch(Device* device) {
    QObject::connect(device, &Device::stateChanged, device, [this, device](QAudio::State state) {
      if ((state == QAudio::StoppedState && !stop_asked_) || device->error() == QAudio::FatalError)
        stopped_on_its_own_.store(true, std::memory_order_release);
    });
  }
  // Audio thread: just before start() and stop().
  void Starting() {
    stop_asked_ = false;
    stopped_on_its_own_.store(false, std::memory_order_release);
  }
  void Stopping() { stop_asked_ = true; }
  bool stopped_on_its_own() const { return stopped_on_its_own_.load(std::memory_order_acquire); }

 private:
  bool stop_asked_ = true;
  std::atomic<bool> stopped_on_its_own_{false};
};

class QtPlaybackRing : public PlaybackRing {
 public:
  QtPlaybackRing(QtSoundSystem& system, const QAudioDevice& device, uint32_t bytes)
      : system_(system), ring_(bytes) {
    system_.Run([&] {
      sink_ = new QAudioSink(device, ProgramFormat());
      sink_->setBufferSize(kSinkBufferBytes);
      feed_ = new QTimer;
      feed_->setTimerType(Qt::PreciseTimer);
      QObject::connect(feed_, &QTimer::timeout, feed_, [this] { Feed(); });
      watch_.Watch(sink_);
    });
  }
  ~QtPlaybackRing() override {
    system_.Run([&] {
      watch_.Stopping();
      feed_->stop();
      sink_->stop();
      delete feed_;
      delete sink_;
    });
  }
  bool Play() override {
    bool ok = false;
    system_.Run([&] {
      watch_.Starting();
      out_ = sink_->start();
      ok = out_ && sink_->error() == QAudio::NoError && sink_->state() != QAudio::StoppedState;
      if (!ok) return;
      Feed();  // the buffer full at once, as the pulled sink filled it
      feed_->start(kFeedMs);
    });
    return ok;
  }
  bool GetCurrentPosition(uint32_t& play_position) override {
    if (watch_.stopped_on_its_own()) return false;
    play_position = ring_.position();
    return true;
  }
  bool Lock(uint32_t offset, uint32_t length, SoundRegions& regions) override {
    return ring_.Lock(offset, length, regions);
  }
  void Unlock(const SoundRegions& regions) override { ring_.Commit(regions); }
  void Stop() override {
    system_.Run([&] {
      watch_.Stopping();
      feed_->stop();
      sink_->stop();
      out_ = nullptr;
    });
  }

 private:
  // Every byte handed over moves the play position.
  void Feed() {
    if (!out_) return;
    const qsizetype free = sink_->bytesFree();
    if (free <= 0) return;
    chunk_.resize(static_cast<size_t>(free));
    ring_.Take(chunk_.data(), chunk_.size());
    out_->write(reinterpret_cast<const char*>(chunk_.data()), free);
  }

  QtSoundSystem& system_;
  LoopingBuffer ring_;
  QAudioSink* sink_ = nullptr;
  QIODevice* out_ = nullptr;  // the sink's, while it plays
  QTimer* feed_ = nullptr;
  std::vector<uint8_t> chunk_;
  StopWatch watch_;
};

class QtCaptureBuffer : public CaptureBuffer {
 public:
  QtCaptureBuffer(QtSoundSystem& system, const QAudioDevice& device, uint32_t bytes)
      : system_(system), buffer_(bytes) {
    system_.Run([&] {
      source_ = new QAudioSource(device, ProgramFormat());
      // The ring is read every 500 ms: 200 ms blocks wake the sound thread
      // a fifth as often as the default 50 ms and arrive in time.
      source_->setBufferSize(kCaptureBlockBytes);
      writer_ = new CaptureWriter(buffer_);
      watch_.Watch(source_);
    });
  }
  ~QtCaptureBuffer() override {
    system_.Run([&] {
      watch_.Stopping();
      source_->stop();
      delete source_;
      delete writer_;
    });
  }
  bool Start() override {
    bool ok = false;
    system_.Run([&] {
      if (!writer_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
      watch_.Starting();
      source_->start(writer_);
      ok = source_->error() == QAudio::NoError && source_->state() != QAudio::StoppedState;
    });
    return ok;
  }
  bool GetCurrentPosition(uint32_t& read_position) override {
    if (watch_.stopped_on_its_own()) return false;
    read_position = buffer_.position();
    return true;
  }
  bool GetCapturedBytes(uint64_t& captured) override {
    captured = buffer_.moved();
    return true;
  }
  bool Lock(uint32_t offset, uint32_t length, SoundRegions& regions) override {
    return buffer_.Lock(offset, length, regions);
  }
  void Unlock(const SoundRegions&) override {}
  void Stop() override {
    system_.Run([&] {
      watch_.Stopping();
      source_->stop();
    });
  }

 private:
  QtSoundSystem& system_;
  LoopingBuffer buffer_;
  QAudioSource* source_ = nullptr;
  CaptureWriter* writer_ = nullptr;
  StopWatch watch_;
};

class QtSoundOutput : public SoundOutput {
 public:
  QtSoundOutput(QtSoundSystem& system, QAudioDevice device) : system_(system), device_(device) {}
  std::unique_ptr<PlaybackRing> CreateRing(uint32_t bytes) override {
    if (bytes == 0) return nullptr;
    return std::make_unique<QtPlaybackRing>(system_, device_, bytes);
  }

 private:
  QtSoundSystem& system_;
  QAudioDevice device_;
};

class QtSoundInput : public SoundInput {
 public:
  QtSoundInput(QtSoundSystem& system, QAudioDevice device) : system_(system), device_(device) {}
  std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(uint32_t bytes) override {
    if (bytes == 0) return nullptr;
    return std::make_unique<QtCaptureBuffer>(system_, device_, bytes);
  }

 private:
  QtSoundSystem& system_;
  QAudioDevice device_;
};

std::vector<QtSoundSystem::DeviceName> Names(const QList<QAudioDevice>& devices,
                                             const QAudioDevice& default_device) {
  std::vector<QtSoundSystem::DeviceName> names;
  for (const QAudioDevice& device : devices)
    names.push_back({device.description().toStdString(), device.id().toStdString(),
                     !default_device.isNull() && device.id() == default_device.id()});
  return names;
}

// The default device (isDefault() cannot be trusted), or the one whose
// description or id is `name`; a null device when there is none.
QAudioDevice Find(const QList<QAudioDevice>& devices, const QAudioDevice& default_device,
                  const std::string& name) {
  if (name.empty()) return devices.isEmpty() ? QAudioDevice() : default_device;
  for (const QAudioDevice& device : devices)
    if (device.description().toStdString() == name || device.id().toStdString() == name)
      return device;
  return QAudioDevice();
}

}  // namespace

QtSoundSystem::QtSoundSystem() : thread_(std::make_unique<Thread>()) {
  thread_->context = new QObject;
  thread_->context->moveToThread(&thread_->thread);
  thread_->thread.setObjectName("morvane-audio");
  thread_->thread.start();
}

QtSoundSystem::~QtSoundSystem() {
  thread_->thread.quit();
  thread_->thread.wait();
  delete thread_->context;
}

void QtSoundSystem::Run(const std::function<void()>& f) {
  if (QThread::currentThread() == &thread_->thread) {
    f();
    return;
  }
  QMetaObject::invokeMethod(thread_->context, f, Qt::BlockingQueuedConnection);
}

std::vector<QtSoundSystem::DeviceName> QtSoundSystem::Outputs() {
  std::vector<DeviceName> names;
  Run([&] { names = Names(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput()); });
  return names;
}

std::vector<QtSoundSystem::DeviceName> QtSoundSystem::Inputs() {
  std::vector<DeviceName> names;
  Run([&] { names = Names(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput()); });
  return names;
}

SoundOutputOpener QtSoundSystem::OutputOpener(std::string name) {
  return [this, name]() -> std::unique_ptr<SoundOutput> {
    QAudioDevice device;
    Run([&] {
      device = Find(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput(), name);
    });
    if (device.isNull()) return nullptr;
    return std::make_unique<QtSoundOutput>(*this, device);
  };
}

SoundInputOpener QtSoundSystem::InputOpener(std::string name) {
  return [this, name]() -> std::unique_ptr<SoundInput> {
    QAudioDevice device;
    Run([&] {
      device = Find(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), name);
    });
    if (device.isNull()) return nullptr;
    return std::make_unique<QtSoundInput>(*this, device);
  };
}

}  // namespace morvane::platform
