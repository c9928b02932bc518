#ifndef QEVOS_MATH_H
#define QEVOS_MATH_H
#endif
