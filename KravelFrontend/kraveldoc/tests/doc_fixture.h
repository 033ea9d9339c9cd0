// A set-up layer with a recording system interface and one context, for the tests.
#pragma once

#include <kraveldoc/Core.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kraveldoc_test {

using Strings = std::vector<std::string>;

class RecordingSystem : public Rml::SystemInterface {
 public:
  bool LogMessage(Rml::Log::Type, const Rml::String& message) override {
    logs.push_back(message);
    return true;
  }
  void SetMouseCursor(const Rml::String& name) override { cursors.push_back(name); }
  std::vector<std::string> logs;
  std::vector<std::string> cursors;
};

// Records every event it hears as "type@id:phase".
class Recorder : public Rml::EventListener {
 public:
  // One entry goes to both lists per event, so the same index describes the same event until a
  // test clears just one of them.
  void ProcessEvent(Rml::Event& e) override {
    const char* phase = e.GetPhase() == Rml::EventPhase::Capture ? "capture"
                      : e.GetPhase() == Rml::EventPhase::Target  ? "target"
                                                                 : "bubble";
    seen.push_back(e.GetType() + "@" + e.GetCurrentElement()->GetId() + ":" + phase);
    params.push_back(e.GetParameters());
    // Stopping comes after recording, so the element that stops the event still appears in the
    // list.
    if (stop_at == e.GetCurrentElement()) e.StopPropagation();
  }
  std::vector<std::string> seen;
  std::vector<Rml::Dictionary> params;
  Rml::Element* stop_at = nullptr;
};

// Keeps the order the layer depends on: the system interface is set before Initialise, and
// Shutdown runs in TearDown while the system and the kept listeners, being members, still exist.
class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Rml::SetSystemInterface(&system);
    Rml::Initialise();
    context = Rml::CreateContext("main", {800, 600});
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override { Rml::Shutdown(); }

  Rml::ElementDocument* Load(const std::string& rml) {
    Rml::ElementDocument* d = context->LoadDocumentFromMemory(rml, "test.rml");
    // Shown without taking focus, so a test starts with nothing focused unless it asks for it.
    d->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
    return d;
  }
  static void Box(Rml::Element* e, float x, float y, float w, float h) { e->SetLayoutBox({x, y}, {w, h}); }
  // A missing id is recorded as a failure but the test goes on with null, so check the result
  // before using it where the id may be absent.
  Rml::Element* ById(Rml::ElementDocument* d, const char* id) {
    Rml::Element* e = d->GetElementById(id);
    EXPECT_NE(e, nullptr) << id;
    return e;
  }

  // An object that lives until after the layer is shut down (listeners the elements keep).
  template <typename T>
  T& Keep() {
    // A shared_ptr<void> remembers how to destroy the real type, so one list can hold any mix. The
    // returned reference stays valid as the list grows.
    auto p = std::make_shared<T>();
    kept_.push_back(p);
    return *p;
  }

  RecordingSystem system;
  Rml::Context* context = nullptr;

 private:
  std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace kraveldoc_test
