/* hello [ARG...]: says how many arguments it got, then prints each on a line. */
#include <stdio.h>

int main(int argc, char **argv) {
    printf("hello: %d argument%s\n", argc - 1, argc == 2 ? "" : "s");
    for (int i = 1; i < argc; ++i) printf("%d: %s\n", i, argv[i]);
    return 0;
}
