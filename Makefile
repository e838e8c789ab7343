# Thin wrapper over CMake. `make run` builds the tool and starts it on the demo board;
# `make test` builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
JOBS ?= $(shell nproc)

.PHONY: run program demo build test check deps fuzz bench compare deb

# The program and the demo-board tool alone, in build/: all that `make run` and `make demo`
# need, so that they ask for neither the test nor the benchmark libraries.
program:
	@sh tools/install-deps --program
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELDOR_TESTS=OFF -DVELDOR_BENCHMARKS=OFF
	cmake --build build -j $(JOBS) --target veldor veldor-demo-board

# Everything in build/ but the tests: the program, the tools and the benchmarks.
build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELDOR_TESTS=OFF -DVELDOR_BENCHMARKS=ON
	cmake --build build -j $(JOBS)

run: program
	test -f build/demo/VELDOR.CFG || build/veldor-demo-board build/demo
	cd build/demo && ../veldor
	@echo "To start veldor on the demo board again, from any directory:"
	@echo "  cd '$(CURDIR)/build/demo' && '$(CURDIR)/build/veldor'"

# A fresh demo board in build/demo, in place of the one there (and of what veldor changed on it).
demo: program
	rm -rf build/demo
	build/veldor-demo-board build/demo

# Every test; then each test that was skipped, with the reason it gave.
test: deps
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVELDOR_SANITIZE=ON -DVELDOR_BENCHMARKS=OFF
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS); \
	    status=$$?; sh ../tools/skipped-tests Testing/Temporary/LastTest.log; exit $$status

# Everything CI runs (tools/check): the tests, every compiler, build type and architecture, the
# fuzz targets and the packages; as root also the package installed and removed, and the tests
# again as the ordinary user veldor-ci. Long: about ten minutes on ten cores.
check:
	JOBS=$(JOBS) bash tools/check

# The benchmarks: each of the program's costs beside the bare system calls it is compared with.
bench: build
	build/veldor_bench

# The whole program against bare work, process against process, each ratio printed: RUNS runs of
# each command (9 unless given), BOARDS an absolute directory that keeps the boards (about
# 1.2 GB) for the next run, else they are written into a temporary one and removed. WHICH
# (terminal, start-up, search, network, batch or apply) runs one kind of case; BEFORE, the path of
# another build's veldor, is measured beside this one in the start-up, search, network, batch and apply cases.
compare: build
	cd build && VELDOR_BEFORE='$(BEFORE)' ./veldor-whole-process $(or $(RUNS),9) $(or $(BOARDS),-) $(WHICH)

deps:
	@sh tools/install-deps

fuzz:
	@sh tools/install-deps clang libclang-rt-dev
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDOR_FUZZ=ON \
	    -DVELDOR_SANITIZE=ON -DVELDOR_TESTS=OFF -DVELDOR_BENCHMARKS=OFF
	cmake --build build-fuzz -j $(JOBS)

# The Debian package, build-deb/veldor_VERSION-REVISION_ARCH.deb, the one package there (so that
# build-deb/veldor_*.deb names it): a Release build of the program alone (no tests, no
# benchmarks) with the prefix /usr and Debian's hardening flags, packed by CPack. dpkg-shlibdeps
# (from dpkg-dev) finds its dependencies; `file` tells CPack which files are programs. The flags
# leave out the source-path maps, which would split at a space in the path of the clone.
# ARCH=arm64, armhf, i386 or s390x cross-builds the package of that architecture instead, in
# build-deb-ARCH/, with Debian's cross compiler (cmake/toolchains/ARCH.cmake) and that
# architecture's flags.
DEB_DIR = build-deb$(if $(ARCH),-$(ARCH))
DEB_FLAGS = $(if $(ARCH),DEB_HOST_ARCH=$(ARCH)) \
    DEB_BUILD_MAINT_OPTIONS='hardening=+all reproducible=-fixfilepath,-fixdebugpath' \
    dpkg-buildflags --get
deb:
	@sh tools/install-deps $(if $(ARCH),--cross) dpkg-dev file
	@if [ -n "$(ARCH)" ] && [ ! -f "cmake/toolchains/$(ARCH).cmake" ]; then \
	    echo "make deb: ARCH is arm64, armhf, i386 or s390x, not $(ARCH)" >&2; exit 1; fi
	cmake -S . -B $(DEB_DIR) -DCMAKE_BUILD_TYPE=Release -DVELDOR_TESTS=OFF -DVELDOR_BENCHMARKS=OFF \
	    $(if $(ARCH),-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$(ARCH).cmake) \
	    -DCMAKE_INSTALL_PREFIX=/usr \
	    -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(DEB_DIR) -j $(JOBS)
	rm -f $(DEB_DIR)/veldor_*.deb
	cd $(DEB_DIR) && cpack -G DEB
