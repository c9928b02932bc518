// A function-local static object with a destructor registers the destructor here
// when it is first built. As with atexit, nothing is recorded: no destructor runs.
extern "C" int __cxa_atexit(void (*)(void *), void *, void *) { return 0; }

// What __cxa_atexit is told the registering module is: the image is the only one.
extern "C" {
void *__dso_handle = &__dso_handle;
}
