# make demo: build vowel_filter.dll and show, through a Win32 program run under
#            wine that loads it as a host does, what the module offers.
# make test: every test suite: native64 (64-bit under sanitizers, with the MPFR check of
#            the sine and cosine), linux32 (-m32 under sanitizers), win32 under wine.
# Both install what is missing first (scripts/install-deps.sh, needs root or sudo).

.PHONY: demo test deps win32 linux32 native64 test-win32 test-linux32 test-native64 clean

demo: win32
	cd build/win32 && ../../scripts/wine-run module_info.exe vowel_filter.dll

test: test-native64 test-linux32 test-win32

deps:
	bash scripts/install-deps.sh

win32: deps
	cmake --preset win32
	cmake --build --preset win32

linux32: deps
	cmake --preset linux32
	cmake --build --preset linux32

native64: deps
	cmake --preset native64
	cmake --build --preset native64

test-win32: win32
	ctest --preset win32

test-linux32: linux32
	ctest --preset linux32

test-native64: native64
	ctest --preset native64

clean:
	rm -rf build
