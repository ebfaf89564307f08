/* Calls to functions 64 MB away (far_a, far_b, in .far) and nearby
   (near_c), each twice so that the calls share their stub; far_a calls
   back into .text. Returns 42 when every call arrived. */
int far_a(int), far_b(int), near_c(int);

int back(int x) { return x + 1; }

int main(void)
{
    int s = far_a(1) + far_b(2) + near_c(3); /* 12 + 22 + 33 */
    s += far_a(0) + far_b(0) + near_c(0);    /* 11 + 20 + 30 */
    return s == 67 + 61 ? 42 : 1;
}
