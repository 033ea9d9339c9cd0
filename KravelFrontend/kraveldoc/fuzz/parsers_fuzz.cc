// The RML and RCSS readers on any bytes: the input is read as a style sheet and as a document,
// which is laid out (with a font face for its text), drawn into a render interface that checks
// what it is given, scrolled, and gets a few keys and clicks.
#include <kraveldoc/Core.h>

#include <cstddef>
#include <cstdint>

namespace {

class Quiet : public Rml::SystemInterface {
 public:
  bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

// Checks every draw's indices against its vertices and every texture's size.
class Checking : public Rml::RenderInterfaceCompatibility {
 public:
  void RenderGeometry(Rml::Vertex* v, int nv, int* idx, int ni, Rml::TextureHandle, const Rml::Vector2f&) override {
    for (int i = 0; i < ni; ++i)
      if (idx[i] < 0 || idx[i] >= nv) __builtin_trap();
    volatile float sink = 0;
    for (int i = 0; i < nv; ++i) sink = sink + v[i].position.x;
  }
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(int, int, int w, int h) override {
    if (w < 0 || h < 0) __builtin_trap();
  }
  bool GenerateTexture(Rml::TextureHandle& h, const Rml::byte* p, const Rml::Vector2i& d) override {
    volatile Rml::byte sink = 0;
    if (d.x > 0 && d.y > 0) sink = p[static_cast<size_t>(d.x) * d.y * 4 - 1];
    (void)sink;
    h = ++next_;
    return true;
  }
  Rml::TextureHandle next_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The layer and its font face are set up once; each input gets a context of its own.
  static Quiet quiet;
  static Checking render;
  static const bool ready = [] {
    Rml::SetSystemInterface(&quiet);
    Rml::Initialise();
    Rml::SetRenderInterface(render.GetAdaptedInterface());
    Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return true;
  }();
  (void)ready;
  Rml::Context* context = Rml::CreateContext("fuzz", {640, 480});
  if (context == nullptr) __builtin_trap();
  std::string text(reinterpret_cast<const char*>(data), size);

  auto sheet = std::make_shared<Rml::StyleSheetContainer>();
  Rml::StreamMemory stream(text);
  stream.SetSourceURL("fuzz.rcss");
  sheet->LoadStyleSheetContainer(&stream);

  Rml::ElementDocument* doc = context->LoadDocumentFromMemory(text, "fuzz.rml");
  if (doc) {
    doc->SetStyleSheetContainer(doc->GetStyleSheetContainer() ? doc->GetStyleSheetContainer()->CombineStyleSheetContainer(*sheet)
                                                              : sheet);
    doc->Show();
    context->Update();
    context->Render();
    context->ProcessMouseMove(10, 10, 0);
    context->ProcessMouseWheel(3, 0);
    if (Rml::Element* hover = context->GetHoverElement()) hover->ScrollIntoView();
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    context->ProcessKeyDown(Rml::Input::KI_TAB, 0);
    context->ProcessTextInput("x");
    context->ProcessKeyDown(Rml::Input::KI_DOWN, 0);
    if (Rml::Element* first = doc->GetFirstChild()) first->SetInnerRML(text.substr(0, 4096));
    context->SetDensityIndependentPixelRatio(1.5f);
    context->Update();
    context->Render();
  }
  if (!Rml::RemoveContext("fuzz")) __builtin_trap();
  return 0;
}
