; CALLER.COM: a caller online, as the board's own DOS code touches USERS.SUP, for the tests that
; run veldor beside a DOS emulator. It opens USERS.SUP by its upper-case DOS name with int 21h
; (3Dh open, 42h seek, 3Fh read, 40h write, 3Eh close) in the current directory and works on
; one user's record. The record layout: conferenceCount entries of 10 bytes (queued int16,
; access int16, lastRead int32, auxWord int16), then fileAreaCount words of 2 bytes; user u's
; record starts at (u - 1) * recordLength; every integer little-endian.
;
;   CALLER D confs areas user              prints the record's bytes as hex, then CR LF
;   CALLER P confs areas user conf value [ticks]
;                                          sets lastRead of conference index conf (from 1)
;   CALLER F confs areas user area value [ticks]
;                                          sets the word of file area `area` (from 1)
;                                          With ticks, after the write: a commit (68h), a wait
;                                          of `ticks` timer ticks (18.2 a second), a seek to
;                                          the record, the same wait again, then the close.
;   CALLER W confs areas user ticks        reads the record, writes it back as read, waits
;                                          `ticks` timer ticks, then closes
;   CALLER R confs areas user ticks        prints the record, waits, reads it again through
;                                          the same handle (a seek back, a read), prints it
;   CALLER L confs areas user ticks        locks the record (int 21h 5Ch), prints the answer,
;                                          waits, unlocks, closes
;   CALLER G NAME ticks                    waits until NAME opens, at most `ticks` ticks
;
; P and F create USERS.SUP when it cannot be opened (3Ch), as the board does; the others open
; an existing one only. Every answer is one line on standard output: "ok", the hex, or
; "error N at STEP" with the DOS error code (errorlevel 1); a bad command line prints "usage"
; (errorlevel 2). Numbers are decimal, a minus sign allowed. Built with nasm -f bin.

        cpu     386
        bits    16
        org     100h

RECORD_MAX equ 8192

start:
        mov     si, 81h
        call    skip_spaces
        lodsb
        and     al, 0DFh                ; the verb, upper case
        mov     [verb], al
        cmp     al, 'G'
        je      verb_wait_for_name

        call    parse_number            ; conferenceCount
        jc      usage
        mov     [conferences], eax
        call    parse_number            ; fileAreaCount
        jc      usage
        mov     [areas], eax
        call    parse_number            ; user
        jc      usage
        cmp     eax, 1
        jl      usage
        mov     [user], eax

        ; recordLength = conferences * 10 + areas * 2, at most RECORD_MAX
        mov     eax, [conferences]
        imul    eax, eax, 10
        mov     ebx, [areas]
        lea     eax, [eax + ebx * 2]
        cmp     eax, RECORD_MAX
        ja      usage
        mov     [record_length], eax
        ; the record's offset: (user - 1) * recordLength
        mov     ebx, [user]
        dec     ebx
        imul    ebx, eax
        mov     [record_offset], ebx

        mov     al, [verb]
        cmp     al, 'D'
        je      verb_dump
        cmp     al, 'P'
        je      verb_pointer
        cmp     al, 'F'
        je      verb_file_area
        cmp     al, 'W'
        je      verb_write_back
        cmp     al, 'R'
        je      verb_read_twice
        cmp     al, 'L'
        je      verb_lock
        jmp     usage

; ---- the verbs ------------------------------------------------------------------------------

verb_dump:
        call    open_existing
        call    seek_record
        call    read_record
        call    print_record
        call    close_file
        jmp     exit_ok_quiet

verb_pointer:
        call    parse_number            ; conference index
        jc      usage
        cmp     eax, 1
        jl      usage
        cmp     eax, [conferences]
        jg      usage
        dec     eax
        imul    eax, eax, 10
        add     eax, 4                  ; lastRead's place in the entry
        mov     [field_offset], eax
        call    parse_number
        jc      usage
        mov     [value], eax
        mov     word [field_width], 4
        jmp     write_field

verb_file_area:
        call    parse_number            ; file area
        jc      usage
        cmp     eax, 1
        jl      usage
        cmp     eax, [areas]
        jg      usage
        dec     eax
        shl     eax, 1
        mov     ebx, [conferences]
        imul    ebx, ebx, 10
        add     eax, ebx
        mov     [field_offset], eax
        call    parse_number
        jc      usage
        cmp     eax, -32768
        jl      usage
        cmp     eax, 32767
        jg      usage
        mov     [value], eax
        mov     word [field_width], 2
        jmp     write_field

write_field:
        call    parse_number            ; ticks to hold the file open, if given
        jnc     .ticks
        xor     eax, eax
.ticks: mov     [ticks], eax
        call    open_or_create
        mov     eax, [record_offset]
        add     eax, [field_offset]
        call    seek_to
        mov     ah, 40h
        mov     bx, [handle]
        mov     cx, [field_width]
        mov     dx, value
        int     21h
        mov     si, step_write
        jc      dos_error
        cmp     ax, cx
        mov     ax, 39                  ; "insufficient disk space" for a short write
        jne     dos_error
        cmp     dword [ticks], 0
        je      .close
        mov     ah, 68h                 ; commit
        mov     bx, [handle]
        int     21h
        mov     si, step_commit
        jc      dos_error
        call    wait_ticks
        call    seek_record
        call    wait_ticks
.close: call    close_file
        jmp     exit_ok

verb_write_back:
        call    parse_number
        jc      usage
        mov     [ticks], eax
        call    open_existing
        call    seek_record
        call    read_record
        call    seek_record
        mov     ah, 40h
        mov     bx, [handle]
        mov     cx, [got]
        mov     dx, record
        int     21h
        mov     si, step_write
        jc      dos_error
        call    wait_ticks
        call    close_file
        jmp     exit_ok

verb_read_twice:
        call    parse_number
        jc      usage
        mov     [ticks], eax
        call    open_existing
        call    seek_record
        call    read_record
        call    print_record
        call    wait_ticks
        call    seek_record
        call    read_record
        call    print_record
        call    close_file
        jmp     exit_ok_quiet

verb_lock:
        call    parse_number
        jc      usage
        mov     [ticks], eax
        call    open_existing
        mov     al, 0                   ; 5Ch 00h: lock region
        call    lock_region
        mov     si, step_lock
        jc      dos_error
        mov     dx, text_locked
        call    print_text
        call    wait_ticks
        mov     al, 1                   ; 5Ch 01h: unlock region
        call    lock_region
        mov     si, step_unlock
        jc      dos_error
        call    close_file
        jmp     exit_ok

verb_wait_for_name:
        call    skip_spaces
        mov     di, name_buffer
.copy:  lodsb
        cmp     al, ' '
        jbe     .copied
        cmp     di, name_buffer + 79
        jae     usage
        stosb
        jmp     .copy
.copied:
        dec     si
        mov     byte [di], 0
        cmp     di, name_buffer
        je      usage
        call    parse_number
        jc      usage
        mov     [ticks], eax
        call    read_clock
        mov     [clock_start], eax
.again: mov     ax, 3D00h               ; open for reading
        mov     dx, name_buffer
        int     21h
        jnc     .found
        call    read_clock
        sub     eax, [clock_start]
        cmp     eax, [ticks]
        jae     .missing
        sti
        hlt
        jmp     .again
.found: mov     bx, ax
        mov     ah, 3Eh
        int     21h
        jmp     exit_ok
.missing:
        mov     ax, 2                   ; file not found
        mov     si, step_wait
        jmp     dos_error

; ---- the file -------------------------------------------------------------------------------

open_existing:
        mov     ax, 3D02h               ; open for reading and writing
        mov     dx, file_name
        int     21h
        mov     si, step_open
        jc      dos_error
        mov     [handle], ax
        ret

open_or_create:
        mov     ax, 3D02h
        mov     dx, file_name
        int     21h
        jnc     .opened
        cmp     ax, 2                   ; file not found: create it
        mov     si, step_open
        jne     dos_error
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, file_name
        int     21h
        mov     si, step_create
        jc      dos_error
.opened:
        mov     [handle], ax
        ret

seek_record:
        mov     eax, [record_offset]
        ; falls through
seek_to:                                ; to the byte offset in eax, from the start
        mov     dx, ax
        shr     eax, 16
        mov     cx, ax
        mov     ax, 4200h
        mov     bx, [handle]
        int     21h
        mov     si, step_seek
        jc      dos_error
        ret

read_record:                            ; what lies there, fewer bytes at the end of the file
        mov     ah, 3Fh
        mov     bx, [handle]
        mov     cx, [record_length]
        mov     dx, record
        int     21h
        mov     si, step_read
        jc      dos_error
        mov     [got], ax
        ret

lock_region:                            ; al: 0 lock, 1 unlock, over the whole record
        mov     ah, 5Ch
        mov     bx, [handle]
        mov     cx, [record_offset + 2]
        mov     dx, [record_offset]
        mov     si, [record_length + 2]
        mov     di, [record_length]
        int     21h
        ret

close_file:
        mov     ah, 3Eh
        mov     bx, [handle]
        int     21h
        mov     si, step_close
        jc      dos_error
        ret

; ---- time -----------------------------------------------------------------------------------

read_clock:                             ; eax: timer ticks since midnight
        xor     ah, ah
        int     1Ah
        mov     ax, cx
        shl     eax, 16
        mov     ax, dx
        ret

wait_ticks:
        call    read_clock
        mov     [clock_start], eax
.loop:  call    read_clock
        sub     eax, [clock_start]
        cmp     eax, [ticks]
        jae     .done
        sti
        hlt
        jmp     .loop
.done:  ret

; ---- text -----------------------------------------------------------------------------------

skip_spaces:
        cmp     byte [si], ' '
        je      .next
        cmp     byte [si], 9
        jne     .done
.next:  inc     si
        jmp     skip_spaces
.done:  ret

parse_number:                           ; eax from the text at si; CF when there is none
        call    skip_spaces
        xor     eax, eax
        xor     ebx, ebx
        mov     cl, 0                   ; 1 when negative
        cmp     byte [si], '-'
        jne     .digits
        mov     cl, 1
        inc     si
.digits:
        mov     bl, [si]
        sub     bl, '0'
        jb      .none
        cmp     bl, 9
        ja      .none
.digit: imul    eax, eax, 10
        add     eax, ebx
        inc     si
        mov     bl, [si]
        sub     bl, '0'
        jb      .end
        cmp     bl, 9
        jbe     .digit
.end:   cmp     byte [si], ' '
        ja      .none                   ; a number runs up to a blank or the tail's end
        test    cl, cl
        jz      .positive
        neg     eax
.positive:
        clc
        ret
.none:  stc
        ret

print_record:                           ; the bytes read, two hex digits each, then CR LF
        mov     si, record
        mov     di, hex_line
        mov     cx, [got]
        jcxz    .end
.byte:  lodsb
        mov     ah, al
        shr     al, 4
        call    hex_digit
        mov     al, ah
        and     al, 0Fh
        call    hex_digit
        loop    .byte
.end:   mov     ax, 0A0Dh
        stosw
        mov     cx, di
        sub     cx, hex_line
        mov     dx, hex_line
        jmp     print_bytes

hex_digit:
        add     al, '0'
        cmp     al, '9'
        jbe     .store
        add     al, 'A' - '9' - 1
.store: stosb
        ret

print_text:                             ; the text at dx, ended by a zero byte
        mov     di, dx
        xor     cx, cx
.count: cmp     byte [di], 0
        je      print_bytes
        inc     di
        inc     cx
        jmp     .count

print_bytes:                            ; cx bytes at dx to standard output
        mov     ah, 40h
        mov     bx, 1
        int     21h
        ret

print_decimal:                          ; ax, unsigned
        mov     di, number_end
        mov     bx, 10
.next:  xor     dx, dx
        div     bx
        add     dl, '0'
        dec     di
        mov     [di], dl
        test    ax, ax
        jnz     .next
        mov     dx, di
        mov     cx, number_end
        sub     cx, di
        jmp     print_bytes

; ---- ends -----------------------------------------------------------------------------------

dos_error:                              ; ax: the DOS error code; si: the step
        push    si
        push    ax
        mov     dx, text_error
        call    print_text
        pop     ax
        call    print_decimal
        mov     dx, text_at
        call    print_text
        pop     dx
        call    print_text
        mov     dx, text_newline
        call    print_text
        mov     ax, 4C01h
        int     21h

usage:
        mov     dx, text_usage
        call    print_text
        mov     ax, 4C02h
        int     21h

exit_ok:
        mov     dx, text_ok
        call    print_text
exit_ok_quiet:
        mov     ax, 4C00h
        int     21h

; ---- data -----------------------------------------------------------------------------------

file_name       db      "USERS.SUP", 0
text_ok         db      "ok", 13, 10, 0
text_locked     db      "locked", 13, 10, 0
text_error      db      "error ", 0
text_at         db      " at ", 0
text_newline    db      13, 10, 0
text_usage      db      "usage: CALLER D|P|F|W|R|L confs areas user [conf|area value|ticks]"
                db      " or CALLER G NAME ticks", 13, 10, 0
step_open       db      "open", 0
step_create     db      "create", 0
step_seek       db      "seek", 0
step_read       db      "read", 0
step_write      db      "write", 0
step_close      db      "close", 0
step_commit     db      "commit", 0
step_lock       db      "lock", 0
step_unlock     db      "unlock", 0
step_wait       db      "wait", 0

        section .bss
        align   4
conferences     resd    1
areas           resd    1
user            resd    1
record_length   resd    1
record_offset   resd    1
field_offset    resd    1
value           resd    1
ticks           resd    1
clock_start     resd    1
handle          resw    1
field_width     resw    1
got             resw    1
verb            resb    1
number_text     resb    11
number_end:
name_buffer     resb    80
record          resb    RECORD_MAX
hex_line        resb    RECORD_MAX * 2 + 2
