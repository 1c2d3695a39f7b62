// MAWQUIZ: a thirteen-question multiple-choice quiz. Each reply is marked at once, the score
// out of 13 follows the last question, and after Enter the follow-up program takes over.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "platform.h"

// One multiple-choice question: its wording, its choices in the order shown, and the number
// (counted from 1, as on screen) of the right choice. The bank below keeps
// 1 <= correctOption <= options.size() for every entry.
struct Question {
    std::string questionText;
    std::vector<std::string> options;
    std::int32_t correctOption;
};

// Shows one question with its numbered choices and reads the reply as a number. The reply is
// returned as read, unchecked; 0 when nothing could be read. Whatever follows the number on
// the line stays in the input for the next read.
std::int32_t askQuestion(const Question& question) {
    std::cout << question.questionText << "\n";
    for (std::size_t i = 0; i < question.options.size(); ++i) {
        std::cout << i + 1 << ". " << question.options[i] << "\n";
    }
    std::cout << "Your answer (1-" << question.options.size() << "): ";

    std::int32_t userAnswer = 0;
    std::cin >> userAnswer;
    return userAnswer;
}

int main() {
    const std::vector<Question> quizQuestions = {
        {"which acid is produced by the stomach to aid in digestion?",
         {"acetic acid", "sulfuric acid", "nitric acid", "hydrochloric acid"},
         4},
        {"what is the muscular movement that helps mix and process food in the stomach?",
         {"segmentation", "swallowing", "churning", "peristalsis"},
         3},
        {"what lining prevents the stomach from digesting itself?",
         {"mucus layer", "serous membrane", "joking membrane", "keratin"},
         1},
        {"what's the term for when you'r stomach growls whilst everything else is silent?",
         {"gastroacousitc manifestation", "digestive symphony", "auditory gastronomy",
          "peristaltic serenade"},
         1},
        {"what is the medical term term for the sensation of butterflies in the stomach?",
         {"gastroflutteritis", "entomogastic sensation", "abdominal lepidopterism",
          "stomach papillon syndrome"},
         2},
        {"what diet was initiated by orvantes, where followers would eat exclusively thoughts and "
         "ideas",
         {"wisdom feast", "hunger for fear", "conceptual consuming", "Dinner"},
         4},
        {"which zelda character said the famous line 'i wonder what's for dinner'?",
         {"zelda", "link", "king harkinian", "gannon"},
         3},
        {"alright i'm sick of this shit let's ask some real questions",
         {"okay", "sure", "alright", "cool"},
         2},
        {"we hate Glendor right? that fuckin mod wannabe. he should go back to quillmarsh or "
         "wherever he came from",
         {"yes", "no", "i like him", "fuck you"},
         1},
        {"mossyhank042. thoughts?", {"love him", "smells shit", "ANSWER3", "ANSWER4"}, 2},
        {"sorry that it's not text input i can't figure out how to do this. i have history "
         "homework due and don't have time for this shit",
         {"ANSWER1", "ANSWER2", "ANSWER3", "ANSWER4"},
         4},
        {"who is the coolest nintendo character", {"mario", "zelda", "pikachu", "samus"}, 2},
        {"if you didn't answer zelda i h8 you. he's the coolest he's so funny he's mr. ytp",
         {"i did", "did not. he's stuid", "ans3", "ans4"},
         1},
    };

    // Input typed ahead of time (the answer for the follow-up, say) must survive the hand-off.
    platform::shareInputWithSuccessor();

    std::int32_t score = 0;
    for (const Question& question : quizQuestions) {
        const std::int32_t userAnswer = askQuestion(question);
        if (userAnswer == question.correctOption) {
            std::cout << "Correct!\n";
            ++score;
        } else {
            const auto correctIndex = static_cast<std::size_t>(question.correctOption - 1);
            std::cout << "Incorrect. The correct answer is: " << question.correctOption << ". "
                      << question.options[correctIndex] << "\n";
        }
        std::cout << "\n";
    }

    std::cout << "Quiz completed. Your score: " << score << "/" << quizQuestions.size() << "\n";
    std::cout << "Press Enter to continue...";

    // The first read takes the line end left behind by the last reply, the second waits for
    // Enter. Neither skips white space, and neither waits once the input has ended or failed.
    std::cin.get();
    const auto lastRead = std::cin.get();

    // The follow-up reads on where the quiz stops (on POSIX it takes over this very input), so
    // it must start on a fresh line: the rest of a reply that was no number, or text after the
    // last reply, would otherwise answer its question. The rest of the current line goes, up
    // to and including its end and never further, so lines typed ahead still reach the
    // follow-up. Once the input has ended there is nothing to drop, and nothing is waited for.
    // The drop stops after LONGEST_LINE_REST characters: input that never ends a line (from
    // /dev/zero, say) must not keep the quiz from handing over. What is left of a longer line
    // is the follow-up's to read, as its answer. The characters go one at a time: a drop that
    // stopped at its bound by looking at the next character would keep that one in this
    // process, and the follow-up would never see it.
    constexpr std::streamsize LONGEST_LINE_REST = 4096;
    if (!std::cin.eof() && lastRead != '\n') {
        std::cin.clear();
        for (std::streamsize dropped = 0; dropped < LONGEST_LINE_REST; ++dropped) {
            const auto character = std::cin.get();
            if (character == '\n' || !std::cin) {
                break;
            }
        }
    }

    // A follow-up that cannot be started is the end of the run, and the user is told why. The
    // line names the program, never the folder it was looked for in.
    std::string reason;
    if (!platform::startBesideSelf("MAWQUIZ_PART2", &reason)) {
        std::cerr << "Error starting MAWQUIZ_PART2: " << reason << std::endl;
        platform::keepOwnWindowReadable();
        return 1;
    }
    return 0;
}
