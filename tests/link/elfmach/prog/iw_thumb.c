/* Thumb half of the interworking program (see iw_arm.c). */
int arm_add3(int x);

int thumb_square(int x) { return x * x; }

int thumb_calls_arm(int x) { return arm_add3(x) * 2 + 2; }
