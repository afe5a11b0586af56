# The shipped Linux report program's build: x86-64 Linux against musl (Debian's
# musl-dev) instead of glibc, linked into one static PIE. The program then carries
# only MIT-licensed C library code, starts in a third of glibc's instructions, and
# gets address randomization, which a static glibc program (an EXEC file) lacks.
#
# GCC compiles against musl's headers and a copy of the kernel's made at configure
# time (the top-level CMakeLists.txt), none of its own or glibc's (-nostdinc), and
# links musl's start file for a static PIE (rcrt1.o) and libc.a with libgcc, and
# nothing of libstdc++: the sources are C-like C++ built without exceptions or RTTI.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER g++)
set(NATIVELIB_MUSL ON)

set(MUSL_INCLUDE /usr/include/x86_64-linux-musl)
set(MUSL_LIBRARY /usr/lib/x86_64-linux-musl)
foreach(part ${MUSL_INCLUDE}/netinet/in.h ${MUSL_LIBRARY}/libc.a ${MUSL_LIBRARY}/rcrt1.o ${MUSL_LIBRARY}/crti.o
             ${MUSL_LIBRARY}/crtn.o)
  if(NOT EXISTS ${part})
    # Never glibc in its place: the program would silently be another one.
    message(FATAL_ERROR "musl is not installed (${part} is missing): install Debian's package musl-dev "
                        "(scripts/install-deps does)")
  endif()
endforeach()

# The kernel's headers (linux-libc-dev), copied into the build folder by the
# top-level CMakeLists.txt: musl's folder has none, and the system's include
# folder would bring glibc's headers with them.
set(KERNEL_HEADERS_SOURCE /usr/include)
set(KERNEL_HEADERS_ARCH_SOURCE /usr/include/x86_64-linux-gnu/asm)
set(KERNEL_HEADERS ${CMAKE_BINARY_DIR}/kernel-headers)

# The kernel's headers and musl's both define the IPv4 and IPv6 address types. The
# kernel's linux/libc-compat.h stands aside only for glibc, whose netinet/in.h
# comes first; here musl's comes first in every file, and these say what it has
# defined, as linux/libc-compat.h says it for glibc's.
set(MUSL_DEFINES_FOR_THE_KERNEL
  IN_ADDR IN_IPPROTO IN_PKTINFO IP_MREQ SOCKADDR_IN IN_CLASS
  IN6_ADDR IN6_ADDR_ALT SOCKADDR_IN6 IPV6_MREQ IPPROTO_V6 IPV6_OPTIONS IN6_PKTINFO IP6_MTUINFO)
set(kernel_coordination "-include netinet/in.h")
foreach(name ${MUSL_DEFINES_FOR_THE_KERNEL})
  string(APPEND kernel_coordination " -D__UAPI_DEF_${name}=0")
endforeach()
set(CMAKE_CXX_FLAGS_INIT
  "-nostdinc -isystem ${MUSL_INCLUDE} -isystem ${KERNEL_HEADERS} ${kernel_coordination} -fPIE")

# A static PIE: musl's rcrt1.o relocates the program itself at start, so it needs
# no interpreter. Full RELRO and a stack that cannot execute.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name OUTPUT_VARIABLE LIBGCC
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> -static-pie -nostdlib \
-Wl,-z,relro,-z,now,-z,noexecstack ${MUSL_LIBRARY}/rcrt1.o ${MUSL_LIBRARY}/crti.o <OBJECTS> -o <TARGET> \
<LINK_LIBRARIES> ${MUSL_LIBRARY}/libc.a ${LIBGCC} ${MUSL_LIBRARY}/crtn.o")
