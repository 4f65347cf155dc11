# Cross build for 64-bit ARM with Debian's cross compiler; the libraries (ALSA, JACK, xcb,
# GoogleTest) are Debian's arm64 packages beside the host's (multiarch). Test programs run
# under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# A fused multiply-add rounds once where x86 rounds twice: without contraction the
# renderer computes the same bits on both processors.
set(CMAKE_CXX_FLAGS_INIT -ffp-contract=off)
set(CMAKE_C_FLAGS_INIT -ffp-contract=off)
