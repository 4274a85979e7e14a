// Loads a module library the way a host does and prints what it offers: the
// module type's texts and, from an instance, its pin table.
//
// Usage: module_info LIBRARY.dll

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "frame/exports.h"
#include "host/library_export.h"

namespace {

// This program answers no request: it only asks for the pin descriptions.
std::intptr_t MODULE_ABI answerNothing(ModuleRecord*, std::int32_t, std::int32_t, std::int32_t,
                                       void*, float) {
  // Each request is answered with 0, so a module asking for a buffer or a clock gets null or zero.
  return 0;
}

// Null texts print as a dash, so printf never gets a null for %s.
const char* text(const char* s) { return s != nullptr ? s : "-"; }

const char* directionName(std::int32_t direction) {
  switch (static_cast<PinDirection>(direction)) {
  case PinDirection::In: return "in";
  case PinDirection::Out: return "out";
  }
  // Direction values outside the enum print as a question mark.
  return "?";
}

const char* datatypeName(std::int32_t datatype) {
  switch (static_cast<PinDatatype>(datatype)) {
  case PinDatatype::List: return "list";
  case PinDatatype::Audio: return "audio";
  }
  // Byte, Word, OtherWord and any unlisted value print as other.
  return "other";
}

// Prints the about text with its line breaks shown, so it stays on one line.
void printEscaped(const char* s) {
  for (; *s != '\0'; ++s) {
    if (*s == '\n') std::fputs("\\n", stdout);
    else std::fputc(*s, stdout);
  }
}

} // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the library path; a usage error exits with 2, every other failure below
  // with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: module_info LIBRARY.dll\n");
    return 2;
  }
  HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr) {
    std::fprintf(stderr, "module_info: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  const auto getProperties =
      libraryExport<GetModulePropertiesFunction>(library, "getModuleProperties");
  const auto make = libraryExport<MakeModuleFunction>(library, "makeModule");
  if (getProperties == nullptr || make == nullptr) {
    std::fprintf(stderr, "module_info: %s does not export getModuleProperties and makeModule\n",
                 argv[1]);
    return 1;
  }

  ModuleProperties properties{};
  // Only type index 0 is described; a result other than 1 means the library has no such type.
  if (getProperties(0, &properties) != 1) {
    std::fprintf(stderr, "module_info: %s offers no module type 0\n", argv[1]);
    return 1;
  }
  std::printf("name:              %s\n", text(properties.nameText));
  std::printf("identifier:        %s\n", text(properties.identifierText));
  std::printf("about:             ");
  printEscaped(text(properties.aboutText));
  // The cast to long matches %ld whatever width the field has.
  std::printf("\ninterface version: %ld\n\n", static_cast<long>(properties.interfaceVersion));

  // answerNothing is the host callback, and the last argument is null.
  ModuleRecord* record = make(0, moduleKind, answerNothing, nullptr);
  if (record == nullptr) {
    std::fprintf(stderr, "module_info: makeModule failed\n");
    return 1;
  }
  std::printf("%-5s %-8s %-4s %-6s %-8s %s\n", "pin", "name", "dir", "type", "default", "choices");
  for (std::int32_t index = 0;; ++index) {
    // Zeroed for each index, since a module writes only the fields that apply to its pin and the
    // rest would otherwise keep the previous pin's contents.
    PinDescription description{};
    const auto opcode = static_cast<std::int32_t>(DispatchOpcode::GetPinDescription);
    // Indexes are asked from 0 up; the loop ends at the first one whose dispatch does not return
    // 1.
    if (record->dispatchEntry(record, opcode, index, 0, &description, 0.0f) != 1) break;
    std::printf("%-5ld %-8s %-4s %-6s %-8s %s\n", static_cast<long>(index), text(description.name),
                directionName(description.direction), datatypeName(description.datatype),
                text(description.defaultText), text(description.listText));
  }
  // Close is dispatched before FreeLibrary, while the module's code is still loaded.
  record->dispatchEntry(record, static_cast<std::int32_t>(DispatchOpcode::Close), 0, 0, nullptr,
                        0.0f);
  FreeLibrary(library);
  return 0;
}
