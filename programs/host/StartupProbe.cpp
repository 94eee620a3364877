// A program that does nothing, linked as VARNHOLT.EXE is: the system calls of its run are those
// of the C library's start-up before main (and its exit), which the system-call sweep leaves out
// of the program's own.
int main() {
  return 0;
}
