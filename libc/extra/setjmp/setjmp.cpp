// Non-local jumps. The environment holds what the calling convention keeps across a
// call (ebx, esi, edi, ebp), the stack pointer the caller of setjmp has once setjmp
// returns, and the address it returns to. longjmp reloads them and returns there
// once more, with its value in eax, or 1 for a value of 0, so that the second return
// never looks like the first. There is no signal mask to keep.
#include <setjmp.h>

static_assert(sizeof(jmp_buf) == 6 * 4, "the layout below is six words");

asm(R"(
    .text
    .globl setjmp
    .type setjmp, @function
setjmp:
    movl 4(%esp), %eax
    movl %ebx, 0(%eax)
    movl %esi, 4(%eax)
    movl %edi, 8(%eax)
    movl %ebp, 12(%eax)
    leal 4(%esp), %ecx
    movl %ecx, 16(%eax)
    movl (%esp), %ecx
    movl %ecx, 20(%eax)
    xorl %eax, %eax
    ret
    .size setjmp, . - setjmp

    .globl longjmp
    .type longjmp, @function
longjmp:
    movl 4(%esp), %edx
    movl 8(%esp), %eax
    testl %eax, %eax
    jnz 1f
    incl %eax
1:
    movl 0(%edx), %ebx
    movl 4(%edx), %esi
    movl 8(%edx), %edi
    movl 12(%edx), %ebp
    movl 16(%edx), %esp
    jmp *20(%edx)
    .size longjmp, . - longjmp
)");
