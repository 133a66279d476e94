# Sourced: the sanitizers' run-time options for a sanitized build's tests and
# programs. Every report ends the process with an error, so a test with one
# fails. The suppressions name third-party libraries only (see each file).
# Allocation stacks are walked in full: Debian's Qt has no frame pointers, and
# a suppression can only name a Qt function the stack shows.
# new_delete_type_mismatch is off: Chromium inside Qt WebEngine allocates
# through one type and deletes through another of its own (it checks sizes
# its own way); the check cannot be limited to one library.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:strict_string_checks=0:fast_unwind_on_malloc=0:malloc_context_size=30:new_delete_type_mismatch=0:${ASAN_OPTIONS_EXTRA:-}"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/ubsan.supp"
