// The module's main until the volume directory brings its own: nothing to
// mount yet, so the image simply stays resident.
int main(int, char**) {
    return 0;
}
