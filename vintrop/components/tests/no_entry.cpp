// A library without "DllGetClassObject4".
extern "C" __attribute__((visibility("default"))) int no_entry_here() { return 0; }
