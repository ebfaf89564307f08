// A C++ program against libstdc++: iostream, std::vector, virtual calls, a
// global object with constructor and destructor, and an exception thrown
// through two frames and caught.
#include <iostream>
#include <vector>
#include <stdexcept>
#include <string>
struct Shape { virtual ~Shape() {} virtual int area() const = 0; };
struct Sq : Shape { int s; Sq(int s) : s(s) {} int area() const override { return s * s; } };
struct Rect : Shape { int w, h; Rect(int w, int h) : w(w), h(h) {} int area() const override { return w * h; } };
struct Global { Global() { std::cout << "global ctor" << std::endl; } ~Global() { std::cout << "global dtor" << std::endl; } } g;
__attribute__((noinline)) int inner(int x) { if (x > 2) throw std::runtime_error("too big: " + std::to_string(x)); return x; }
__attribute__((noinline)) int outer(int x) { return inner(x) + 1; }
int main() {
    std::vector<Shape*> v{new Sq(3), new Rect(2, 5)};
    int sum = 0;
    for (Shape* s : v) sum += s->area();
    std::cout << "areas " << sum << std::endl;
    try { outer(1); outer(5); } catch (const std::exception& e) { std::cout << "caught " << e.what() << std::endl; }
    for (Shape* s : v) delete s;
    return 0;
}
