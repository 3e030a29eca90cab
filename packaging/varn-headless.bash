# bash completion for varn-headless                          -*- shell-script -*-

_varn_headless()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --scene)
            COMPREPLY=($(compgen -W 'clear open room corridor demo' -- "$cur"))
            return
            ;;
        --view)
            COMPREPLY=($(compgen -W 'heat waves acoustic' -- "$cur"))
            return
            ;;
        --image)
            _filedir png
            return
            ;;
        --field | --levels)
            _filedir f64
            return
            ;;
        --audio | --ir)
            _filedir wav
            return
            ;;
        --load | --save)
            _filedir json
            return
            ;;
        --trace)
            _filedir csv
            return
            ;;
        --video)
            _filedir mp4
            return
            ;;
        --frames)
            _filedir -d
            return
            ;;
        --ticks | --temperature | --humidity | --boost | --volume | --keys | --wall | \
            --erase | --source | --listener | --play | --scale | --probe | --ir-seconds)
            # A number or a list of numbers: nothing to offer.
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        # The options as the installed program lists them in --help.
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    fi
} &&
    complete -F _varn_headless varn-headless
