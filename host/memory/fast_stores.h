// Stores at full speed to memory that can hold no translated code.
//
// The emulator enters every writable page in its TLB as "not dirty", so that a store
// to it takes the slow path that looks for translated code to throw away, and it never
// clears that mark. While a FastStores scope is alive on a thread, each TLB fill made
// on that thread for a page that the running address space has writable and not
// executable clears the mark, so stores to plain data go straight to memory. Pages
// that are writable and executable keep the slow path: code an image writes at run
// time is still seen.
//
// The fill is reached by wrapping the emulator's own fill function at link time (the
// library is linked statically); cmake/host.cmake refuses a library whose code for it
// differs from the one this was written against.
#pragma once

namespace qevos {

class AddressSpace;

class FastStores {
  public:
    explicit FastStores(const AddressSpace &memory);
    ~FastStores();
    FastStores(const FastStores &) = delete;
    FastStores &operator=(const FastStores &) = delete;

  private:
    const AddressSpace *outer_;
};

}  // namespace qevos
