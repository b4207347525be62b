// The main of an engine module's image: the runtime is started for the
// engine's code (heap, exceptions); the image stays resident until the host
// unloads it, and needs no volume of its own.
int main(int, char**) {
    return 0;
}
