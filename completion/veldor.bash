# bash completion for veldor                                        -*- shell-script -*-
#
# Completes the options; the file names of --config, --apply and --journal; and the networks of --network,
# asked of veldor itself (`veldor --networks`) on the board that VELDOR.CFG in the current
# directory names, or the --config file given on the line. --users, --offset, --undo, --history
# and --journal-size take forms that are the operator's to type, so nothing is offered for them.
#
# Installed as /usr/share/bash-completion/completions/veldor, where bash-completion loads it the
# first time veldor is completed; it uses bash-completion's helpers.

# The options, as `veldor --help` lists them.
_veldor_long_options='--config --network --networks --on --off --offset --keep-read --grant --dry-run
    --skip-locked --users --report --apply --history --undo --journal --no-journal
    --journal-size --help --version'
_veldor_short_options='-h -V'

# A word of the command line as the shell will pass it, in the variable named $2: quotes and
# backslashes taken away and a leading ~/ made the home directory. Nothing is expanded or run,
# whatever the word holds: a $(...) or `...` on the line stays text.
_veldor_dequote()
{
    local word=$1 result='' quote='' char
    local -i i
    if [[ $word == '~' || $word == '~/'* ]]; then
        result=$HOME
        word=${word:1}
    fi
    for ((i = 0; i < ${#word}; i++)); do
        char=${word:i:1}
        case $quote$char in
            "''" | '""') quote='' ;;
            "'"?) result+=$char ;;
            '\' | '"\')
                # In double quotes a backslash escapes only $ ` " and \.
                ((i++))
                if [[ $quote ]]; then
                    case ${word:i:1} in
                        '$' | '`' | '"' | '\') ;;
                        *) result+='\' ;;
                    esac
                fi
                result+=${word:i:1}
                ;;
            '"'?) result+=$char ;;
            "'" | '"') quote=$char ;;
            *) result+=$char ;;
        esac
    done
    printf -v "$2" %s "$result"
}

# The networks of the board, one a line, as `veldor --networks` prints them before the tab;
# $1 is the program being completed, $2 the --config file or empty.
_veldor_networks()
{
    local program=$1 config=$2
    local -a arguments=(--networks)
    [[ $config ]] && arguments=(--config "$config" --networks)
    "$program" "${arguments[@]}" </dev/null 2>/dev/null | while IFS=$'\t' read -r name count; do
        [[ $name && $count ]] && printf '%s\n' "$name"
    done
}

_veldor()
{
    local cur prev words cword split
    _init_completion -s || return

    local program config='' i
    _veldor_dequote "${words[0]}" program
    # The --config of the line, as either "--config FILE" or "--config=FILE", wherever it is.
    for ((i = 1; i < ${#words[@]}; i++)); do
        ((i == cword)) && continue
        if [[ ${words[i]} == --config=* ]]; then
            _veldor_dequote "${words[i]#--config=}" config
        elif [[ ${words[i]} == --config ]] && ((i + 1 < ${#words[@]} && i + 1 != cword)); then
            _veldor_dequote "${words[i + 1]}" config
        fi
    done

    case $prev in
        --config | --apply | --journal)
            _filedir
            return
            ;;
        --network)
            local typed name
            _veldor_dequote "$cur" typed
            COMPREPLY=()
            while IFS= read -r name; do
                # Letter case counts in a network's name, so the match keeps it too.
                [[ $name == "$typed"* ]] && COMPREPLY+=("$name")
            done < <(_veldor_networks "$program" "$config")
            # Readline then quotes the spaces and quotes of a name as it does a file's.
            ((${#COMPREPLY[@]})) && compopt -o filenames 2>/dev/null
            return
            ;;
        --users | --offset | --undo | --history | --journal-size)
            return
            ;;
    esac
    $split && return

    # Nothing takes an operand, and after "--" nothing is an option.
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && return
    done

    # An option already given is not offered again: veldor refuses one given twice.
    local option offered=()
    local -A given=()
    for ((i = 1; i < ${#words[@]}; i++)); do
        ((i != cword)) && [[ ${words[i]} == -?* ]] && given[${words[i]%%=*}]=1
    done
    local candidates=$_veldor_long_options
    [[ $cur == -* && $cur != --* ]] && candidates+=" $_veldor_short_options"
    for option in $candidates; do
        [[ ${given[$option]-} ]] || offered+=("$option")
    done
    COMPREPLY=($(compgen -W "${offered[*]}" -- "$cur"))
} &&
    complete -F _veldor veldor

# ex: filetype=sh
