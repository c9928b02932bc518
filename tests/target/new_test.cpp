// C++ allocation: every form of new gives fresh memory aligned as its type needs,
// arrays included; nothrow new answers null where plain new would end the process
// (that end is checked from outside, by the kit's test); delete takes null. And the
// rest of what C++ code links against: pure virtual functions, and function-local
// statics with destructors, built once and never destroyed.
#include <stdint.h>
#include <stdlib.h>

#include <new>

#include "check.h"

namespace {

bool aligned(const void *p, uintptr_t alignment) {
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

struct alignas(64) Wide {
    int value;
};

struct Counted {
    static inline int g_alive = 0;
    int value;
    explicit Counted(int v) : value(v) { ++g_alive; }
    ~Counted() { --g_alive; }
};

struct Shape {
    virtual ~Shape() = default;
    virtual int sides() const = 0;
};
struct Square final : Shape {
    int sides() const override { return 4; }
};

void test_forms() {
    int *one = new int(7);
    int *two = new int(8);
    CHECK(one != two);
    CHECK_EQ(*one, 7);
    CHECK_EQ(*two, 8);
    CHECK(aligned(one, __STDCPP_DEFAULT_NEW_ALIGNMENT__));
    delete one;
    delete two;

    char *bytes = new char[3];
    CHECK(aligned(bytes, __STDCPP_DEFAULT_NEW_ALIGNMENT__));
    delete[] bytes;

    // Each distinct block, also of size 0.
    char *empty = new char[0];
    char *empty_too = new char[0];
    CHECK(empty != nullptr && empty != empty_too);
    delete[] empty;
    delete[] empty_too;

    for (int i = 0; i < 4; ++i) {
        Wide *w = new Wide{i};
        CHECK(aligned(w, 64));
        CHECK_EQ(w->value, i);
        delete w;
    }
    Wide *wides = new Wide[3];
    CHECK(aligned(wides, 64));
    delete[] wides;

    Counted *counted = new Counted[5]{Counted(1), Counted(2), Counted(3), Counted(4), Counted(5)};
    CHECK_EQ(Counted::g_alive, 5);
    CHECK_EQ(counted[4].value, 5);
    delete[] counted;
    CHECK_EQ(Counted::g_alive, 0);

    // Through a base with a virtual destructor: the sized delete.
    Shape *shape = new Square;
    CHECK_EQ(shape->sides(), 4);
    delete shape;

    // Placement: no allocation at all.
    alignas(Counted) unsigned char storage[sizeof(Counted)];
    Counted *placed = new (storage) Counted(9);
    CHECK_EQ(static_cast<void *>(placed), static_cast<void *>(storage));
    placed->~Counted();

    delete static_cast<int *>(nullptr);
    delete[] static_cast<int *>(nullptr);
    operator delete (nullptr, std::align_val_t{64});
}

void test_nothrow() {
    int *small = new (std::nothrow) int(3);
    CHECK(small != nullptr && *small == 3);
    CHECK(aligned(small, __STDCPP_DEFAULT_NEW_ALIGNMENT__));
    delete small;
    Wide *w = new (std::nothrow) Wide{1};
    CHECK(w != nullptr && aligned(w, 64));
    delete w;

    // More than the heap holds, and more than the address space: null, no abort.
    CHECK_EQ(operator new[](2 * 1024 * 1024, std::nothrow), nullptr);
    CHECK_EQ(operator new(SIZE_MAX - 2, std::nothrow), nullptr);
    CHECK_EQ(operator new (16, std::align_val_t{48}, std::nothrow), nullptr);  // no power of 2
    CHECK_EQ(operator new[](SIZE_MAX, std::align_val_t{32}, std::nothrow), nullptr);
    // The heap still serves after the refusals.
    int *after = new int(5);
    CHECK_EQ(*after, 5);
    delete after;
}

Counted &shared() {
    static Counted s_counted(11);
    return s_counted;
}

void test_local_static() {
    const int alive = Counted::g_alive;
    Counted &first = shared();
    CHECK_EQ(&shared(), &first);
    CHECK_EQ(first.value, 11);
    CHECK_EQ(Counted::g_alive, alive + 1);
}

}  // namespace

int main() {
    test_forms();
    test_nothrow();
    test_local_static();
    return check::finish();
}
