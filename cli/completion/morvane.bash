# bash completion for morvane: its commands, their options, mode and padding names, widths
# and file names. Works alone, and uses bash-completion's file helper when it is loaded.

_morvane_files() {
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$1"))
    fi
}

_morvane() {
    local cur prev word command="" index
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--mode=c" comes as "--mode" "=" "c" when = breaks words, as it does by default.
    if [[ $cur == = ]]; then
        cur=""
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi

    local commands="encrypt decrypt random-key weak-key set-parity demo help"
    for ((index = 1; index < COMP_CWORD; index++)); do
        word=${COMP_WORDS[index]}
        case " $commands " in
            *" $word "*)
                command=$word
                break
                ;;
        esac
    done

    case $command in
        encrypt | decrypt)
            case $prev in
                -m | --mode)
                    COMPREPLY=($(compgen -W "ecb cbc cfb ofb" -- "$cur"))
                    return
                    ;;
                -b | --block-size)
                    COMPREPLY=($(compgen -W "8 16 24 32 40 48 56 64" -- "$cur"))
                    return
                    ;;
                --padding)
                    COMPREPLY=($(compgen -W "pkcs7 stream none" -- "$cur"))
                    return
                    ;;
                --key-file | --iv-file | -i | --in | -in | -o | --out | -out)
                    _morvane_files "$cur"
                    return
                    ;;
                --out-dir)
                    if declare -F _filedir >/dev/null; then
                        _filedir -d
                    else
                        compopt -o filenames 2>/dev/null
                        local IFS=$'\n'
                        COMPREPLY=($(compgen -d -- "$cur"))
                    fi
                    return
                    ;;
                -k | --key | -K | -v | --iv | -iv | --buffer-size | --suffix | -j | --jobs | \
                    --key-fd | --iv-fd)
                    return  # text or a number of the user's own
                    ;;
            esac
            if [[ $cur != -* ]]; then
                _morvane_files "$cur"  # the files of a run of many
                return
            fi
            COMPREPLY=($(compgen -W "-m --mode -b --block-size -k --key --key-file --key-fd -v
                --iv --iv-file --iv-fd --buffer-size --padding --parity-check -a --base64 --hex -i --in
                -o --out --out-dir --suffix --in-place -j --jobs --progress --no-progress
                -h --help" -- "$cur"))
            ;;
        random-key)
            COMPREPLY=($(compgen -W "--parity -h --help" -- "$cur"))
            ;;
        weak-key | set-parity)
            if [[ $prev == --key-file ]]; then
                _morvane_files "$cur"
                return
            fi
            COMPREPLY=($(compgen -W "--key-file -h --help" -- "$cur"))
            ;;
        demo)
            COMPREPLY=($(compgen -W "-h --help" -- "$cur"))
            ;;
        help)
            COMPREPLY=($(compgen -W "${commands% help}" -- "$cur"))
            ;;
        *)
            COMPREPLY=($(compgen -W "$commands --version -h --help" -- "$cur"))
            ;;
    esac
}

complete -F _morvane morvane
