'use strict';
// The page: buttons to actions, answers and events into the log.
(function () {
    const log = document.getElementById('log');
    function add(text, bad) {
        const line = document.createElement('div');
        line.textContent = text;
        if (bad) line.className = 'bad';
        log.prepend(line);
    }
    for (const button of document.querySelectorAll('button[data-action]')) {
        button.addEventListener('click', async () => {
            button.disabled = true;
            try {
                const answer = await window.zuvo.run(button.dataset.action);
                add(answer.text, !answer.ok);
            } finally {
                button.disabled = false;
            }
        });
    }
    window.zuvo.onEvent((event) => add(event.text, event.kind === 'error'));
}());
