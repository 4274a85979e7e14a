# make demo: build vowel_filter.dll and modhost, render a test tone through the
#            DLL stepping through every vowel, and draw its spectrogram and each
#            vowel's measured response into build/demo/ (scripts/demo.sh).
#            make demo IN=file.wav VOWEL=O renders your own file.
# make test: every test suite, on both builds (linux32 under sanitizers, win32 under wine).
# Both install what is missing first (scripts/install-deps.sh, needs root or sudo).

.PHONY: demo test deps win32 linux32 test-win32 test-linux32 clean

demo: win32
	bash scripts/demo.sh "$(IN)" "$(VOWEL)"

test: test-linux32 test-win32

deps:
	bash scripts/install-deps.sh

win32: deps
	cmake --preset win32
	cmake --build --preset win32

linux32: deps
	cmake --preset linux32
	cmake --build --preset linux32

test-win32: win32
	ctest --preset win32

test-linux32: linux32
	ctest --preset linux32

clean:
	rm -rf build
