#include "tests/support/JackMidiClient.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>

namespace zonda::test {

bool MidiMessage::Is(std::initializer_list<uint8_t> b) const {
  return b.size() == size && std::equal(b.begin(), b.end(), bytes.begin());
}

struct JackMidiClient::State {
  jack_client_t* client = nullptr;
  jack_port_t* in = nullptr;
  jack_port_t* out = nullptr;
  jack_ringbuffer_t* toSend = nullptr;   // test -> process: size byte, then bytes
  jack_ringbuffer_t* arrived = nullptr;  // process -> test: whole MidiMessage records
  std::string name;
  bool active = false;

  static int Process(jack_nframes_t frames, void* arg) {
    auto* s = static_cast<State*>(arg);
    const jack_nframes_t start = jack_last_frame_time(s->client);
    void* inBuffer = jack_port_get_buffer(s->in, frames);
    const uint32_t n = jack_midi_get_event_count(inBuffer);
    for (uint32_t i = 0; i < n; ++i) {
      jack_midi_event_t e;
      if (jack_midi_event_get(&e, inBuffer, i) != 0 || e.size == 0) continue;
      MidiMessage m;
      m.size = static_cast<uint8_t>(std::min<size_t>(e.size, 3));
      std::copy(e.buffer, e.buffer + m.size, m.bytes.begin());
      m.frame = start + e.time;
      if (jack_ringbuffer_write_space(s->arrived) >= sizeof m)
        jack_ringbuffer_write(s->arrived, reinterpret_cast<const char*>(&m), sizeof m);
    }
    void* outBuffer = jack_port_get_buffer(s->out, frames);
    jack_midi_clear_buffer(outBuffer);
    jack_nframes_t t = 0;
    while (jack_ringbuffer_read_space(s->toSend) >= 1) {
      uint8_t size = 0;
      jack_ringbuffer_peek(s->toSend, reinterpret_cast<char*>(&size), 1);
      if (jack_ringbuffer_read_space(s->toSend) < size_t(1) + size) break;
      uint8_t bytes[4] = {};
      jack_ringbuffer_read(s->toSend, reinterpret_cast<char*>(&size), 1);
      jack_ringbuffer_read(s->toSend, reinterpret_cast<char*>(bytes), size);
      jack_midi_event_write(outBuffer, std::min<jack_nframes_t>(t++, frames - 1), bytes, size);
    }
    return 0;
  }
};

JackMidiClient::JackMidiClient(const std::string& name) : state_(std::make_unique<State>()) {
  jack_status_t status{};
  state_->client = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (state_->client == nullptr) return;
  state_->name = jack_get_client_name(state_->client);
  state_->in = jack_port_register(state_->client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  state_->out = jack_port_register(state_->client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  state_->toSend = jack_ringbuffer_create(4096);
  state_->arrived = jack_ringbuffer_create(4096 * sizeof(MidiMessage));
  jack_set_process_callback(state_->client, &State::Process, state_.get());
}

JackMidiClient::~JackMidiClient() {
  if (state_->client != nullptr) {
    if (state_->active) jack_deactivate(state_->client);
    jack_client_close(state_->client);
  }
  if (state_->toSend != nullptr) jack_ringbuffer_free(state_->toSend);
  if (state_->arrived != nullptr) jack_ringbuffer_free(state_->arrived);
}

bool JackMidiClient::Ok() const { return state_->client != nullptr && state_->in != nullptr && state_->out != nullptr; }
const std::string& JackMidiClient::Name() const { return state_->name; }

bool JackMidiClient::Activate() {
  if (!Ok()) return false;
  state_->active = jack_activate(state_->client) == 0;
  return state_->active;
}

std::string JackMidiClient::InputPort() const { return state_->name + ":in"; }
std::string JackMidiClient::OutputPort() const { return state_->name + ":out"; }
bool JackMidiClient::InputConnected() const { return Ok() && jack_port_connected(state_->in) > 0; }
bool JackMidiClient::OutputConnected() const { return Ok() && jack_port_connected(state_->out) > 0; }

void JackMidiClient::Send(std::initializer_list<uint8_t> bytes) {
  if (!Ok() || bytes.size() == 0 || bytes.size() > 3) return;
  const auto size = static_cast<uint8_t>(bytes.size());
  uint8_t record[4] = {size};
  std::copy(bytes.begin(), bytes.end(), record + 1);
  if (jack_ringbuffer_write_space(state_->toSend) >= size_t(1) + size)
    jack_ringbuffer_write(state_->toSend, reinterpret_cast<const char*>(record), size_t(1) + size);
}

const std::vector<MidiMessage>& JackMidiClient::Received() {
  if (state_->arrived != nullptr) {
    MidiMessage m;
    while (jack_ringbuffer_read_space(state_->arrived) >= sizeof m) {
      jack_ringbuffer_read(state_->arrived, reinterpret_cast<char*>(&m), sizeof m);
      received_.push_back(m);
    }
  }
  return received_;
}

size_t JackMidiClient::Count(std::initializer_list<uint8_t> bytes) {
  const auto& all = Received();
  return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const MidiMessage& m) { return m.Is(bytes); }));
}

}  // namespace zonda::test
