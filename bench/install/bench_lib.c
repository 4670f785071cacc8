/* The code of the benchmark's versioned libraries: the resource script is what counts. */
__declspec(dllexport) int BenchMarker(void) {
    return 1;
}
