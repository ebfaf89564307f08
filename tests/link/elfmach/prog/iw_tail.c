/* An ARM tail call into Thumb code: a plain branch, which cannot switch. */
int thumb_square(int x);

int square_via_tail(int x) { return thumb_square(x + 1); }
