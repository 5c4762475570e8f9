#include <cstdio>

int main()
{
    std::puts ("kinemorphica-cli 1.0.0");
    return 0;
}
