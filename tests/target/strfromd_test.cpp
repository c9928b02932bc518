// What the host comparison cannot show: formats strfromd refuses (the host's printf
// would take them), and strfromf, which prints the float's exact value.
#include <stdlib.h>

#include "check.h"

int main() {
    char text[32];
    const char *refused[] = {"%5f", "%+f", "%.2", "%d", "%.3fx", "f", "%%", "%lf"};
    for (const char *format : refused) {
        text[0] = 'x';
        CHECK_EQ(strfromd(text, sizeof text, format, 1.5), -1);
        CHECK_EQ(text[0], '\0');
    }
    CHECK_EQ(strfromf(text, sizeof text, "%.9g", 0.1f), 11);
    CHECK_STR(text, "0.100000001");
    CHECK_EQ(strfromf(text, sizeof text, "%a", -1.5f), 9);
    CHECK_STR(text, "-0x1.8p+0");
    return check::finish();
}
