// SPDX-License-Identifier: MIT
// Carries the program's Windows resources into an executable for inspection.
int main()
{
    return 0;
}
