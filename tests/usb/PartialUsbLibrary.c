/* Looks like a USB library of the 0.1 interface but lacks most of its entry points. The program
   must never call into it: each function here stops the process. */
#include <stdlib.h>

void usb_init(void) { abort(); }
int usb_find_busses(void) { abort(); }
int usb_find_devices(void) { abort(); }
