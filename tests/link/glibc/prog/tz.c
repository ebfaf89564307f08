/* A thread-local variable of another module. */
__thread int tz = 30;
