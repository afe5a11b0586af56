// stack-guard-probe: the stack guard's support as the deliverables link it.
//
//   stack-guard-probe guard        prints the guard value this process was given
//   stack-guard-probe fill COUNT   writes COUNT bytes into a 16-byte stack buffer;
//                                  more than 16 overwrite the guard, and the process
//                                  must end before the function returns
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" uintptr_t __stack_chk_guard;

namespace {

__attribute__((noinline)) void fill(size_t count) {
    char buffer[16];
    memset(buffer, 'x', count);
    printf("filled %c\n", buffer[0]);
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "guard") == 0) {
        printf("%llx\n", static_cast<unsigned long long>(__stack_chk_guard));
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "fill") == 0) {
        fill(strtoul(argv[2], NULL, 10));
        printf("returned\n");
        return 0;
    }
    return 2;
}
