#ifndef FIRMWARE_H
#define FIRMWARE_H

/* What the machine-dependent part of the firmware provides. */
void put_string(const char *s);
void semihost_exit(int status);

#endif
