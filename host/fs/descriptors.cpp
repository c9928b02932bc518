/*
 * Keeps a process's descriptor numbers as a fixed array of shared pointers. A null slot is a free
 * number, and several numbers may share one Descriptor, which lives until the last slot holding it
 * is reset. HostFd closes its host descriptor when destroyed or overwritten.
 */
#include "descriptors.h"

#include <unistd.h>

#include <algorithm>

namespace qevos {

// The self-check keeps a self-move from closing the descriptor it would then keep.
HostFd &HostFd::operator=(HostFd &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

HostFd::~HostFd() {
    if (fd_ >= 0) ::close(fd_);
}

DescriptorTable::DescriptorTable() {
    slots_[0] =
        std::make_shared<Descriptor>(Descriptor{Descriptor::Kind::ConsoleIn, {}, true, false});
    slots_[1] =
        std::make_shared<Descriptor>(Descriptor{Descriptor::Kind::ConsoleOut, {}, false, true});
    slots_[2] =
        std::make_shared<Descriptor>(Descriptor{Descriptor::Kind::ConsoleErr, {}, false, true});
}

Descriptor *DescriptorTable::find(int32_t fd) const {
    return valid(fd) ? slots_[fd].get() : nullptr;
}

std::shared_ptr<Descriptor> DescriptorTable::share(int32_t fd) const {
    return valid(fd) ? slots_[fd] : nullptr;
}

std::optional<int> DescriptorTable::add(Descriptor d) {
    return add(std::make_shared<Descriptor>(std::move(d)));
}

std::optional<int> DescriptorTable::add(std::shared_ptr<Descriptor> d) {
    // Scans from 0, so with 0 and 1 closed the next add returns 0.
    for (int fd = 0; fd < kMaxDescriptors; ++fd) {
        if (slots_[fd]) continue;
        slots_[fd] = std::move(d);
        return fd;
    }
    return std::nullopt;
}

void DescriptorTable::put(int fd, std::shared_ptr<Descriptor> d) { slots_[fd] = std::move(d); }

bool DescriptorTable::close(int32_t fd) {
    if (find(fd) == nullptr) return false;
    slots_[fd].reset();
    return true;
}

int DescriptorTable::free_count() const {
    return static_cast<int>(std::count(slots_.begin(), slots_.end(), nullptr));
}

}  // namespace qevos
