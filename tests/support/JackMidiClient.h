#pragma once
// A MIDI device on JACK for tests: one MIDI output port that plays the
// messages the test sends, one MIDI input port that keeps what arrives, each
// message stamped with the server's frame time. Tests stand it in for a DJ
// controller: name the client after the controller and the program finds its
// ports.
//
//   test::JackMidiClient ctl("ZC-2000 test");
//   ASSERT_TRUE(ctl.Ok() && ctl.Activate());
//   ... the program connects to "ZC-2000 test:in" and "ZC-2000 test:out" ...
//   ctl.Send({0x90, 40, 127});
//   ASSERT_TRUE(WaitFor([&] { return ctl.Count({0xB0, 17, 64}) > 0; }));
//
// Main (test) thread: everything except the process callback inside, which
// only moves messages through two lock-free JACK ring buffers.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zonda::test {

struct MidiMessage {
  std::array<uint8_t, 3> bytes{};
  uint8_t size = 0;      // 1..3
  uint32_t frame = 0;    // the server's frame time when it arrived
  bool Is(std::initializer_list<uint8_t> b) const;
};

class JackMidiClient {
 public:
  explicit JackMidiClient(const std::string& name);
  ~JackMidiClient();
  JackMidiClient(const JackMidiClient&) = delete;
  JackMidiClient& operator=(const JackMidiClient&) = delete;

  bool Ok() const;
  const std::string& Name() const;  // the name the server gave it
  bool Activate();
  std::string InputPort() const;   // "client:in"
  std::string OutputPort() const;  // "client:out"
  // Whether some other client's port is connected to our input / from our output.
  bool InputConnected() const;
  bool OutputConnected() const;

  // Sent at the start of the next cycle, in order (1 to 3 bytes).
  void Send(std::initializer_list<uint8_t> bytes);
  // Everything received so far, in arrival order (takes the new ones first).
  const std::vector<MidiMessage>& Received();
  // How many received messages equal these bytes.
  size_t Count(std::initializer_list<uint8_t> bytes);

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::vector<MidiMessage> received_;
};

}  // namespace zonda::test
