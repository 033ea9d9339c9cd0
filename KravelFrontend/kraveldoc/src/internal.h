// Internal connections between the parts of the layer.
#pragma once

#include <kraveldoc/Core.h>

namespace Rml::detail {

bool EventBubbles(EventId id);
void NotifyElementDestroy(Element* element);
void NotifyElementCreate(Element* element);
void NotifyDocumentLoad(ElementDocument* document);
void NotifyDocumentUnload(ElementDocument* document);
void NotifyContextCreate(Context* context);
void NotifyContextDestroy(Context* context);

// Parses RML markup into children of parent. With whole_document, <rml>, <head> (title, style
// sheet links and <style>) and <body> are understood and body's attributes go to parent, which
// must be the document. Problems are reported once each and skipped.
void ParseRML(const String& rml, Element* parent, ElementDocument* document, const String& source,
              bool whole_document);
// Serialises the children of an element back to markup.
String WriteRML(const Element& element);
// Reads a whole file of at most the source limit; false when it cannot be read.
bool ReadFile(const String& path, String& out);

// A part of the window (all of it while off).
struct ClipRect {
  bool on = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Holds(Vector2f p) const { return !on || (p.x >= x0 && p.y >= y0 && p.x < x1 && p.y < y1); }
};
// Whether the element clips its content (an overflow other than visible on either axis).
bool ClipsContent(Element* e);
// Where the element's children are drawn and reached: its padding box as the window shows it
// (`scroll`, the scrolling of its ancestors, taken off) within `outer`, the clip of its
// ancestors; `outer` itself when the element does not clip. The drawing, the hit test and
// Element::GetClipRegion all take their clips from here.
ClipRect ChildClip(Element* e, const ClipRect& outer, Vector2f scroll);
// The element's padding box as the window shows it, within `outer`, whether it clips or not.
ClipRect PaddingClip(Element* e, const ClipRect& outer, Vector2f scroll);

}  // namespace Rml::detail
