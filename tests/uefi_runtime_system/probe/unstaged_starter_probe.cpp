// Probe for the start-up stage check: one starter whose stage the compiler
// drops (its first declaration lacks it) and one that keeps it.
namespace probe {
int gStarted = 0;

void start_service_Unstaged();
__attribute__((constructor(64990))) void start_service_Unstaged() {
    gStarted = 1;
}

__attribute__((constructor(64991))) void start_service_Staged();
void start_service_Staged() {
    gStarted = 2;
}
}  // namespace probe
