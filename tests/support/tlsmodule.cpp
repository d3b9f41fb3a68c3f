// A loadable module with a small block of thread-local storage, which the dynamic loader gives
// each thread from the heap at its first use, as it does for libjpeg (loaded by Qt's JPEG
// image plugin).
thread_local char tlsbytes[8];

extern "C" __attribute__((visibility("default"))) char* tlsblock() { return tlsbytes; }
