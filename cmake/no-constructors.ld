/* Given after the image's linker script: nothing calls static constructors or
 * destructors in an image (main is entered straight from _start), so an image that
 * has some fails to link instead of running with objects never constructed. Without
 * any, this section stays empty and is dropped: the image is the same byte for byte. */
SECTIONS
{
    .qevos.constructors : {
        *(.preinit_array .preinit_array.*)
        *(.init_array .init_array.*)
        *(.ctors .ctors.*)
        *(.fini_array .fini_array.*)
        *(.dtors .dtors.*)
    }
}
ASSERT(SIZEOF(.qevos.constructors) == 0,
       "an image runs no static constructors or destructors: give global objects constant initialisers")
