// _aligned_recalloc and _aligned_offset_recalloc, which ucrtbase.dll has and
// wine's C runtimes only name: allocates_through.dll imports them from here,
// so that the validator counts them by their names under wine too. They make
// new blocks only (the block passed must be null), with msvcrt.dll's aligned
// allocator: _aligned_free frees them.
#include <cstddef>
#include <cstring>

extern "C" {
__declspec(dllimport) void* __cdecl _aligned_offset_malloc(std::size_t size, std::size_t alignment,
                                                            std::size_t offset);

void* __cdecl _aligned_offset_recalloc(void* block, std::size_t count, std::size_t size, std::size_t alignment,
                                       std::size_t offset) {
  if (block != nullptr) return nullptr;
  void* made = _aligned_offset_malloc(count * size, alignment, offset);
  if (made != nullptr) std::memset(made, 0, count * size);
  return made;
}

void* __cdecl _aligned_recalloc(void* block, std::size_t count, std::size_t size, std::size_t alignment) {
  return _aligned_offset_recalloc(block, count, size, alignment, 0);
}
}
