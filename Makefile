# make demo: build vowel_filter.dll and show, through a Win32 program run under
#            wine that loads it as a host does, what the module offers.
# make test: every test suite that gives a verdict on this machine (scripts/run-tests).
# make bench: the benchmarks and their ratio tables (scripts/run-benchmarks).
# All three install what is missing first (scripts/install-deps.sh, needs root or sudo),
# including, where the kernel cannot run 32-bit programs, user-mode emulation for them.

.PHONY: demo test bench deps clean

demo: deps
	@if [ "$$(scripts/x86-32-mode)" = emulated ]; then \
	  echo "make demo: this machine runs 32-bit programs (wine among them) only emulated, more slowly"; fi
	cmake --preset win32
	cmake --build --preset win32
	cd build/win32 && ../../scripts/with-wine ../../scripts/wine-run module_info.exe vowel_filter.dll

test: deps
	scripts/run-tests

bench:
	bash scripts/install-deps.sh bench
	scripts/run-benchmarks

deps:
	bash scripts/install-deps.sh

clean:
	rm -rf build
