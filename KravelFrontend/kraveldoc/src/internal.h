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

}  // namespace Rml::detail
